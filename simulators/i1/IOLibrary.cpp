// libi1iO.so: the table library's functions, acting on the instrument that libi1Pro.so holds.
#pragma GCC visibility push(default)
#include "vendor/i1/I1Api.h"
#pragma GCC visibility pop

#include "Instrument.h"

using i1sim::Instrument;

I1_ResultType I1_RegisterTableExtensions(void) { return Instrument::Get().RegisterTableExtensions(); }
I1_ResultType I1_MoveToHomePosition(I1_DeviceHandle device) {
    return Instrument::Get().MoveToHomePosition(device);
}
I1_ResultType I1_SetPosition(I1_DeviceHandle device, I1_Point point) {
    return Instrument::Get().SetPosition(device, point);
}
I1_ResultType I1_GetPosition(I1_DeviceHandle device, I1_Point* point) {
    return Instrument::Get().GetPosition(device, point);
}
I1_ResultType I1_ScanChart(I1_DeviceHandle device, int32_t rows, int32_t columns, I1_ScanRowCallback beginRow,
                           I1_ScanRowCallback endRow, void* context, I1_Point topLeft, I1_Point bottomLeft,
                           I1_Point bottomRight) {
    return Instrument::Get().ScanChart(device, rows, columns, beginRow, endRow, context, topLeft, bottomLeft,
                                       bottomRight);
}
