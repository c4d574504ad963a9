/* C interface of the i1Pro (libi1Pro.so) and i1iO (libi1iO.so) instrument libraries, as the
 * helper calls them and as the simulated libraries export them. Plain C types only. */
#ifndef SENVOLA_I1_API_H
#define SENVOLA_I1_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t I1_ResultType; /* 0 = success */
typedef void* I1_DeviceHandle;  /* pointer-sized, from I1_GetDevices */

/* A table position, X then Y, passed by value (8 bytes). */
typedef struct I1_Point {
    float x;
    float y;
} I1_Point;

/* Device events may arrive on any thread of the library. */
typedef void (*I1_DeviceEventHandler)(I1_DeviceHandle device, uint32_t event, void* context);
/* Chart-scan row callbacks run on the thread that called I1_ScanChart; 0 = go on. */
typedef uint32_t (*I1_ScanRowCallback)(I1_DeviceHandle device, int32_t row, void* context);

/* libi1Pro.so */
I1_ResultType I1_SetGlobalOption(const char* key, const char* value);
/* buffer NULL: *size gets the bytes needed (NUL included); else fills at most *size bytes. */
I1_ResultType I1_GetGlobalOption(const char* key, char* buffer, uint32_t* size);
I1_ResultType I1_GetOption(I1_DeviceHandle device, const char* key, char* buffer, uint32_t* size);
I1_ResultType I1_SetOption(I1_DeviceHandle device, const char* key, const char* value);
/* *devices gets the address of the library's array of *count handles. */
I1_ResultType I1_GetDevices(I1_DeviceHandle** devices, uint32_t* count);
int32_t I1_GetConnectionStatus(I1_DeviceHandle device);
I1_ResultType I1_OpenDevice(I1_DeviceHandle device);
I1_ResultType I1_CloseDevice(I1_DeviceHandle device);
I1_ResultType I1_RegisterDeviceEventHandler(I1_DeviceEventHandler handler, void* context);
I1_ResultType I1_Calibrate(I1_DeviceHandle device);
I1_ResultType I1_TriggerMeasurement(I1_DeviceHandle device);
int32_t I1_GetNumberOfAvailableSamples(I1_DeviceHandle device);
/* Fills 36 floats (144 bytes). */
I1_ResultType I1_GetSpectrum(I1_DeviceHandle device, float* spectrum, int32_t sampleIndex);
/* 1000 pressed, 1001 not pressed, anything else a failure. */
int32_t I1_GetButtonStatus(I1_DeviceHandle device);

/* libi1iO.so */
I1_ResultType I1_RegisterTableExtensions(void);
I1_ResultType I1_MoveToHomePosition(I1_DeviceHandle device);
I1_ResultType I1_SetPosition(I1_DeviceHandle device, I1_Point point);
I1_ResultType I1_GetPosition(I1_DeviceHandle device, I1_Point* point);
/* The three points are the chart's outer corners: top-left, bottom-left, bottom-right. */
I1_ResultType I1_ScanChart(I1_DeviceHandle device, int32_t rows, int32_t columns, I1_ScanRowCallback beginRow,
                           I1_ScanRowCallback endRow, void* context, I1_Point topLeft, I1_Point bottomLeft,
                           I1_Point bottomRight);

#ifdef __cplusplus
}
#endif

#endif
