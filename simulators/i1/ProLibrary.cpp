// libi1Pro.so: the instrument library's functions.
#pragma GCC visibility push(default)
#include "vendor/i1/I1Api.h"
extern "C" void SenvolaI1Sim_Restart(void);
#pragma GCC visibility pop

#include "Instrument.h"

using i1sim::Instrument;

I1_ResultType I1_SetGlobalOption(const char* key, const char* value) {
    return Instrument::Get().SetGlobalOption(key, value);
}
I1_ResultType I1_GetGlobalOption(const char* key, char* buffer, uint32_t* size) {
    return Instrument::Get().GetGlobalOption(key, buffer, size);
}
I1_ResultType I1_GetOption(I1_DeviceHandle device, const char* key, char* buffer, uint32_t* size) {
    return Instrument::Get().GetOption(device, key, buffer, size);
}
I1_ResultType I1_SetOption(I1_DeviceHandle device, const char* key, const char* value) {
    return Instrument::Get().SetOption(device, key, value);
}
I1_ResultType I1_GetDevices(I1_DeviceHandle** devices, uint32_t* count) {
    return Instrument::Get().GetDevices(devices, count);
}
int32_t I1_GetConnectionStatus(I1_DeviceHandle device) {
    return Instrument::Get().GetConnectionStatus(device);
}
I1_ResultType I1_OpenDevice(I1_DeviceHandle device) { return Instrument::Get().OpenDevice(device); }
I1_ResultType I1_CloseDevice(I1_DeviceHandle device) { return Instrument::Get().CloseDevice(device); }
I1_ResultType I1_RegisterDeviceEventHandler(I1_DeviceEventHandler handler, void* context) {
    return Instrument::Get().RegisterDeviceEventHandler(handler, context);
}
I1_ResultType I1_Calibrate(I1_DeviceHandle device) { return Instrument::Get().Calibrate(device); }
I1_ResultType I1_TriggerMeasurement(I1_DeviceHandle device) {
    return Instrument::Get().TriggerMeasurement(device);
}
int32_t I1_GetNumberOfAvailableSamples(I1_DeviceHandle device) {
    return Instrument::Get().GetNumberOfAvailableSamples(device);
}
I1_ResultType I1_GetSpectrum(I1_DeviceHandle device, float* spectrum, int32_t sampleIndex) {
    return Instrument::Get().GetSpectrum(device, spectrum, sampleIndex);
}
int32_t I1_GetButtonStatus(I1_DeviceHandle device) { return Instrument::Get().GetButtonStatus(device); }

// Test hook: the tests load the libraries once per process and need a fresh instrument per case.
void SenvolaI1Sim_Restart(void) { Instrument::Get().Restart(); }
