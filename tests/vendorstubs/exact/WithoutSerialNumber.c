/* The eXact library without GetSerialNum. Every other function is a jump to the simulated
 * library's own, found when this one is loaded: a jump keeps the caller's arguments and return
 * as they are, whatever the function's signature. */
#include <dlfcn.h>

#define FORWARDED(X)                                                                                         \
    X(Connect)                                                                                               \
    X(IsConnected) X(Disconnect) X(GetLastErrorCode) X(GetLastErrorString) X(GetInterfaceVersion) X(Execute) \
        X(GetSpectralSetCount) X(GetSpectralSetName) X(GetWavelengthCount) X(GetWavelengthValue)             \
            X(IsDataReady) X(GetSpectralData) X(Measure) X(GetSampleCount) X(GetCalStatus) X(GetCalSteps)    \
                X(GetCalMode) X(CalibrateStep) X(GetCalProgress) X(AbortCalibration) X(GetAvailableSettings) \
                    X(GetSettingOptions) X(GetOption) X(SetOption) X(ScanIsSupported) X(ScanConfig)          \
                        X(ScanStart) X(ScanGetStatus) X(ScanGetCount) X(ScanGetData) X(ScanAbort)            \
                            X(SetCurrentSample) X(GetSampleData)

#define TARGET(name) __attribute__((visibility("hidden"))) void* name##Target;
FORWARDED(TARGET)

#define JUMP(name) \
    __asm__(".globl " #name "\n.type " #name ", @function\n" #name ":\n\tjmp *" #name "Target(%rip)\n");
FORWARDED(JUMP)

__attribute__((constructor)) static void FindSimulatedFunctions(void) {
    void* simulated = dlopen(SIMULATED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (simulated == 0) return;
#define FIND(name) name##Target = dlsym(simulated, #name);
    FORWARDED(FIND)
}
