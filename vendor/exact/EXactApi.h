/* C interface of the eXact instrument library (x86_64/libeXact.so), as the helper calls it and as
 * the simulated library exports it. int is 32-bit, bool one byte, float 32-bit; returned texts
 * stay the library's and are copied by the caller at once. */
#ifndef SENVOLA_EXACT_API_H
#define SENVOLA_EXACT_API_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

bool Connect(void);
bool IsConnected(void);
bool Disconnect(void);
int GetLastErrorCode(void);
const char* GetLastErrorString(void);
const char* GetInterfaceVersion(void);
const char* GetSerialNum(void);
const char* Execute(const char* command);
int GetSpectralSetCount(void);
const char* GetSpectralSetName(int set);
int GetWavelengthCount(void);
int GetWavelengthValue(int index);
bool IsDataReady(void);
float GetSpectralData(int set, int index);
bool Measure(void);
int GetSampleCount(void);
int GetCalStatus(void);
const char* GetCalSteps(void);
const char* GetCalMode(void);
bool CalibrateStep(const char* step);
int GetCalProgress(void);
bool AbortCalibration(void);
const char* GetAvailableSettings(void);
const char* GetSettingOptions(const char* name);
const char* GetOption(const char* name);
bool SetOption(const char* name, const char* value);
bool ScanIsSupported(void);
bool ScanConfig(int patches, float width);
bool ScanStart(void);
int ScanGetStatus(void);
int ScanGetCount(void);
const char* ScanGetData(int patch, int set);
bool ScanAbort(void);
bool SetCurrentSample(int sample);
float GetSampleData(int sample, int index);

#ifdef __cplusplus
}
#endif

#endif
