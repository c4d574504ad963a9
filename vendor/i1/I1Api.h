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

/* The functions of each library, one entry each (a line where it fits): result type, name,
 * parameters, and the parameters' names as a call hands them on. A function's C name is I1_ and
 * its name here (SetGlobalOption is I1_SetGlobalOption). The declarations below, the simulated
 * libraries' exports, the names their scenarios accept, the library the helper binds each
 * function from and the tests' copies of the libraries that each lack one function all come from
 * these lists. To add a function: add its entry to its library's list, give the simulator's
 * instrument (simulators/i1/Instrument.cpp) a member of that name, and call it with I1_PRO or
 * I1_IO. */
/* clang-format off */

/* libi1Pro.so. Texts: with a null buffer *size gets the bytes needed (NUL included), else at most
 * *size bytes of the text are filled. I1_GetDevices hands in *devices the address of the
 * library's array of *count handles. I1_GetSpectrum fills 36 floats (144 bytes).
 * I1_GetButtonStatus answers 1000 (pressed), 1001 (not pressed), anything else a failure. */
#define I1_PRO_FUNCTIONS(X)                                                                                 \
    X(I1_ResultType, SetGlobalOption, (const char* key, const char* value), (key, value))                   \
    X(I1_ResultType, GetGlobalOption, (const char* key, char* buffer, uint32_t* size), (key, buffer, size)) \
    X(I1_ResultType, GetOption, (I1_DeviceHandle device, const char* key, char* buffer, uint32_t* size),    \
      (device, key, buffer, size))                                                                          \
    X(I1_ResultType, SetOption, (I1_DeviceHandle device, const char* key, const char* value),               \
      (device, key, value))                                                                                 \
    X(I1_ResultType, GetDevices, (I1_DeviceHandle** devices, uint32_t* count), (devices, count))            \
    X(int32_t, GetConnectionStatus, (I1_DeviceHandle device), (device))                                     \
    X(I1_ResultType, OpenDevice, (I1_DeviceHandle device), (device))                                        \
    X(I1_ResultType, CloseDevice, (I1_DeviceHandle device), (device))                                       \
    X(I1_ResultType, RegisterDeviceEventHandler, (I1_DeviceEventHandler handler, void* context),            \
      (handler, context))                                                                                   \
    X(I1_ResultType, Calibrate, (I1_DeviceHandle device), (device))                                         \
    X(I1_ResultType, TriggerMeasurement, (I1_DeviceHandle device), (device))                                \
    X(int32_t, GetNumberOfAvailableSamples, (I1_DeviceHandle device), (device))                             \
    X(I1_ResultType, GetSpectrum, (I1_DeviceHandle device, float* spectrum, int32_t sampleIndex),           \
      (device, spectrum, sampleIndex))                                                                      \
    X(int32_t, GetButtonStatus, (I1_DeviceHandle device), (device))
/* libi1iO.so. I1_ScanChart's three points are the chart's outer corners: top-left, bottom-left,
 * bottom-right. */
#define I1_IO_FUNCTIONS(X)                                                                                  \
    X(I1_ResultType, RegisterTableExtensions, (void), ())                                                   \
    X(I1_ResultType, MoveToHomePosition, (I1_DeviceHandle device), (device))                                \
    X(I1_ResultType, SetPosition, (I1_DeviceHandle device, I1_Point point), (device, point))                \
    X(I1_ResultType, GetPosition, (I1_DeviceHandle device, I1_Point* point), (device, point))               \
    X(I1_ResultType, ScanChart,                                                                             \
      (I1_DeviceHandle device, int32_t rows, int32_t columns, I1_ScanRowCallback beginRow,                  \
       I1_ScanRowCallback endRow, void* context, I1_Point topLeft, I1_Point bottomLeft,                     \
       I1_Point bottomRight),                                                                               \
      (device, rows, columns, beginRow, endRow, context, topLeft, bottomLeft, bottomRight))

/* clang-format on */

#define I1_DECLARE(result, name, parameters, arguments) result I1_##name parameters;
I1_PRO_FUNCTIONS(I1_DECLARE)
I1_IO_FUNCTIONS(I1_DECLARE)
#undef I1_DECLARE

#ifdef __cplusplus
}
#endif

#endif
