// The exported C functions: each hands its call to the one simulated instrument.
#include "vendor/exact/EXactApi.h"

#include "simulators/exact/Simulator.h"

#define EXACT_EXPORT __attribute__((visibility("default")))

using exactsim::Simulator;

extern "C" {

EXACT_EXPORT bool Connect(void) { return Simulator::Instance().Connect(); }
EXACT_EXPORT bool IsConnected(void) { return Simulator::Instance().IsConnected(); }
EXACT_EXPORT bool Disconnect(void) { return Simulator::Instance().Disconnect(); }
EXACT_EXPORT int GetLastErrorCode(void) { return Simulator::Instance().GetLastErrorCode(); }
EXACT_EXPORT const char* GetLastErrorString(void) { return Simulator::Instance().GetLastErrorString(); }
EXACT_EXPORT const char* GetInterfaceVersion(void) { return Simulator::Instance().GetInterfaceVersion(); }
EXACT_EXPORT const char* GetSerialNum(void) { return Simulator::Instance().GetSerialNum(); }
EXACT_EXPORT const char* Execute(const char* command) { return Simulator::Instance().Execute(command); }
EXACT_EXPORT int GetSpectralSetCount(void) { return Simulator::Instance().GetSpectralSetCount(); }
EXACT_EXPORT const char* GetSpectralSetName(int set) { return Simulator::Instance().GetSpectralSetName(set); }
EXACT_EXPORT int GetWavelengthCount(void) { return Simulator::Instance().GetWavelengthCount(); }
EXACT_EXPORT int GetWavelengthValue(int index) { return Simulator::Instance().GetWavelengthValue(index); }
EXACT_EXPORT bool IsDataReady(void) { return Simulator::Instance().IsDataReady(); }
EXACT_EXPORT float GetSpectralData(int set, int index) {
    return Simulator::Instance().GetSpectralData(set, index);
}
EXACT_EXPORT bool Measure(void) { return Simulator::Instance().Measure(); }
EXACT_EXPORT int GetSampleCount(void) { return Simulator::Instance().GetSampleCount(); }
EXACT_EXPORT int GetCalStatus(void) { return Simulator::Instance().GetCalStatus(); }
EXACT_EXPORT const char* GetCalSteps(void) { return Simulator::Instance().GetCalSteps(); }
EXACT_EXPORT const char* GetCalMode(void) { return Simulator::Instance().GetCalMode(); }
EXACT_EXPORT bool CalibrateStep(const char* step) { return Simulator::Instance().CalibrateStep(step); }
EXACT_EXPORT int GetCalProgress(void) { return Simulator::Instance().GetCalProgress(); }
EXACT_EXPORT bool AbortCalibration(void) { return Simulator::Instance().AbortCalibration(); }
EXACT_EXPORT const char* GetAvailableSettings(void) { return Simulator::Instance().GetAvailableSettings(); }
EXACT_EXPORT const char* GetSettingOptions(const char* name) {
    return Simulator::Instance().GetSettingOptions(name);
}
EXACT_EXPORT const char* GetOption(const char* name) { return Simulator::Instance().GetOption(name); }
EXACT_EXPORT bool SetOption(const char* name, const char* value) {
    return Simulator::Instance().SetOption(name, value);
}
EXACT_EXPORT bool ScanIsSupported(void) { return Simulator::Instance().ScanIsSupported(); }
EXACT_EXPORT bool ScanConfig(int patches, float width) {
    return Simulator::Instance().ScanConfig(patches, width);
}
EXACT_EXPORT bool ScanStart(void) { return Simulator::Instance().ScanStart(); }
EXACT_EXPORT int ScanGetStatus(void) { return Simulator::Instance().ScanGetStatus(); }
EXACT_EXPORT int ScanGetCount(void) { return Simulator::Instance().ScanGetCount(); }
EXACT_EXPORT const char* ScanGetData(int patch, int set) {
    return Simulator::Instance().ScanGetData(patch, set);
}
EXACT_EXPORT bool ScanAbort(void) { return Simulator::Instance().ScanAbort(); }
EXACT_EXPORT bool SetCurrentSample(int sample) { return Simulator::Instance().SetCurrentSample(sample); }
EXACT_EXPORT float GetSampleData(int sample, int index) {
    return Simulator::Instance().GetSampleData(sample, index);
}

}  // extern "C"
