// libi1iO.so: the table library's functions, one for each of I1Api.h's list of them, acting on
// the instrument that libi1Pro.so holds.
#pragma GCC visibility push(default)
#include "vendor/i1/I1Api.h"
#pragma GCC visibility pop

#include "Instrument.h"

I1_IO_FUNCTIONS(I1SIM_FORWARD)
