/* C interface of the eXact instrument library (x86_64/libeXact.so), as the helper calls it and as
 * the simulated library exports it. int is 32-bit, bool one byte, float 32-bit; returned texts
 * stay the library's and are copied by the caller at once. */
#ifndef SENVOLA_EXACT_API_H
#define SENVOLA_EXACT_API_H

#include <stdbool.h>

/* The library's functions, one line each: result type, name, parameters, and the parameters' names
 * as a call hands them on. The declarations below, the simulated library's exports, the names its
 * scenarios accept and the tests' copies of the library that each lack one function all come from
 * this list. To add a function: add its line here, give the simulator's instrument
 * (simulators/exact/Simulator.cpp) a member of the same name, and call it with EXACT_CALL. */
/* clang-format off */
#define EXACT_FUNCTIONS(X)                                                                        \
    X(bool,        Connect,              (void),                                ())               \
    X(bool,        IsConnected,          (void),                                ())               \
    X(bool,        Disconnect,           (void),                                ())               \
    X(int,         GetLastErrorCode,     (void),                                ())               \
    X(const char*, GetLastErrorString,   (void),                                ())               \
    X(const char*, GetInterfaceVersion,  (void),                                ())               \
    X(const char*, GetSerialNum,         (void),                                ())               \
    X(const char*, Execute,              (const char* command),                 (command))        \
    X(int,         GetSpectralSetCount,  (void),                                ())               \
    X(const char*, GetSpectralSetName,   (int set),                             (set))            \
    X(int,         GetWavelengthCount,   (void),                                ())               \
    X(int,         GetWavelengthValue,   (int index),                           (index))          \
    X(bool,        IsDataReady,          (void),                                ())               \
    X(float,       GetSpectralData,      (int set, int index),                  (set, index))     \
    X(bool,        Measure,              (void),                                ())               \
    X(int,         GetSampleCount,       (void),                                ())               \
    X(int,         GetCalStatus,         (void),                                ())               \
    X(const char*, GetCalSteps,          (void),                                ())               \
    X(const char*, GetCalMode,           (void),                                ())               \
    X(bool,        CalibrateStep,        (const char* step),                    (step))           \
    X(int,         GetCalProgress,       (void),                                ())               \
    X(bool,        AbortCalibration,     (void),                                ())               \
    X(const char*, GetAvailableSettings, (void),                                ())               \
    X(const char*, GetSettingOptions,    (const char* name),                    (name))           \
    X(const char*, GetOption,            (const char* name),                    (name))           \
    X(bool,        SetOption,            (const char* name, const char* value), (name, value))    \
    X(bool,        ScanIsSupported,      (void),                                ())               \
    X(bool,        ScanConfig,           (int patches, float width),            (patches, width)) \
    X(bool,        ScanStart,            (void),                                ())               \
    X(int,         ScanGetStatus,        (void),                                ())               \
    X(int,         ScanGetCount,         (void),                                ())               \
    X(const char*, ScanGetData,          (int patch, int set),                  (patch, set))     \
    X(bool,        ScanAbort,            (void),                                ())               \
    X(bool,        SetCurrentSample,     (int sample),                          (sample))         \
    X(float,       GetSampleData,        (int sample, int index),               (sample, index))
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

#define EXACT_DECLARE(result, name, parameters, arguments) result name parameters;
EXACT_FUNCTIONS(EXACT_DECLARE)
#undef EXACT_DECLARE

#ifdef __cplusplus
}
#endif

#endif
