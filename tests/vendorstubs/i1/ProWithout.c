// An instrument library that lacks the one function named by OMITTED_<function> at build time and
// hands every other call to the simulated instrument library, loaded from SIMULATED_PRO_LIBRARY.
// That library is loaded as soon as this one is, under its own name, so the simulated table
// library (which needs it by that name) finds the one simulated instrument, never this stand-in.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "vendor/i1/I1Api.h"

static void* library;

__attribute__((constructor)) static void LoadSimulated(void) {
    library = dlopen(SIMULATED_PRO_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (library == NULL) {
        fprintf(stderr, "ProWithout: %s\n", dlerror());
        abort();
    }
}

static void* Simulated(const char* function) {
    void* address = dlsym(library, function);
    if (address == NULL) {
        fprintf(stderr, "ProWithout: no %s in %s\n", function, SIMULATED_PRO_LIBRARY);
        abort();
    }
    return address;
}

// The simulated library's function of the same name, typed by its declaration.
#define SIMULATED(function) ((__typeof__(&function))Simulated(#function))

I1_ResultType I1_SetGlobalOption(const char* key, const char* value) {
    return SIMULATED(I1_SetGlobalOption)(key, value);
}

I1_ResultType I1_GetGlobalOption(const char* key, char* buffer, uint32_t* size) {
    return SIMULATED(I1_GetGlobalOption)(key, buffer, size);
}

I1_ResultType I1_GetOption(I1_DeviceHandle device, const char* key, char* buffer, uint32_t* size) {
    return SIMULATED(I1_GetOption)(device, key, buffer, size);
}

I1_ResultType I1_SetOption(I1_DeviceHandle device, const char* key, const char* value) {
    return SIMULATED(I1_SetOption)(device, key, value);
}

I1_ResultType I1_GetDevices(I1_DeviceHandle** devices, uint32_t* count) {
    return SIMULATED(I1_GetDevices)(devices, count);
}

int32_t I1_GetConnectionStatus(I1_DeviceHandle device) { return SIMULATED(I1_GetConnectionStatus)(device); }

I1_ResultType I1_OpenDevice(I1_DeviceHandle device) { return SIMULATED(I1_OpenDevice)(device); }

I1_ResultType I1_CloseDevice(I1_DeviceHandle device) { return SIMULATED(I1_CloseDevice)(device); }

I1_ResultType I1_RegisterDeviceEventHandler(I1_DeviceEventHandler handler, void* context) {
    return SIMULATED(I1_RegisterDeviceEventHandler)(handler, context);
}

#ifndef OMITTED_I1_Calibrate
I1_ResultType I1_Calibrate(I1_DeviceHandle device) { return SIMULATED(I1_Calibrate)(device); }
#endif

I1_ResultType I1_TriggerMeasurement(I1_DeviceHandle device) {
    return SIMULATED(I1_TriggerMeasurement)(device);
}

int32_t I1_GetNumberOfAvailableSamples(I1_DeviceHandle device) {
    return SIMULATED(I1_GetNumberOfAvailableSamples)(device);
}

#ifndef OMITTED_I1_GetSpectrum
I1_ResultType I1_GetSpectrum(I1_DeviceHandle device, float* spectrum, int32_t sampleIndex) {
    return SIMULATED(I1_GetSpectrum)(device, spectrum, sampleIndex);
}
#endif

int32_t I1_GetButtonStatus(I1_DeviceHandle device) { return SIMULATED(I1_GetButtonStatus)(device); }
