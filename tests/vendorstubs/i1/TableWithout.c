// A table library that lacks the one function named by OMITTED_<function> at build time and hands
// every other call to the simulated table library, loaded from SIMULATED_TABLE_LIBRARY.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "vendor/i1/I1Api.h"

static void* Simulated(const char* function) {
    static void* library;
    if (library == NULL) library = dlopen(SIMULATED_TABLE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* address = library != NULL ? dlsym(library, function) : NULL;
    if (address == NULL) {
        fprintf(stderr, "TableWithout: no %s in %s\n", function, SIMULATED_TABLE_LIBRARY);
        abort();
    }
    return address;
}

// The simulated library's function of the same name, typed by its declaration.
#define SIMULATED(function) ((__typeof__(&function))Simulated(#function))

I1_ResultType I1_RegisterTableExtensions(void) { return SIMULATED(I1_RegisterTableExtensions)(); }

#ifndef OMITTED_I1_MoveToHomePosition
I1_ResultType I1_MoveToHomePosition(I1_DeviceHandle device) {
    return SIMULATED(I1_MoveToHomePosition)(device);
}
#endif

I1_ResultType I1_SetPosition(I1_DeviceHandle device, I1_Point point) {
    return SIMULATED(I1_SetPosition)(device, point);
}

I1_ResultType I1_GetPosition(I1_DeviceHandle device, I1_Point* point) {
    return SIMULATED(I1_GetPosition)(device, point);
}

#ifndef OMITTED_I1_ScanChart
I1_ResultType I1_ScanChart(I1_DeviceHandle device, int32_t rows, int32_t columns, I1_ScanRowCallback beginRow,
                           I1_ScanRowCallback endRow, void* context, I1_Point topLeft, I1_Point bottomLeft,
                           I1_Point bottomRight) {
    return SIMULATED(I1_ScanChart)(device, rows, columns, beginRow, endRow, context, topLeft, bottomLeft,
                                   bottomRight);
}
#endif
