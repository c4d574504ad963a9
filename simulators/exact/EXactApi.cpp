// The exported C functions, one for each of EXactApi.h's list: each hands its call to the one
// simulated instrument's member of the same name.
#include "vendor/exact/EXactApi.h"

#include "simulators/exact/Simulator.h"

#define EXACTSIM_EXPORT(result, name, parameters, arguments)        \
    __attribute__((visibility("default"))) result name parameters { \
        return exactsim::Simulator::Instance().name arguments;      \
    }

extern "C" {
EXACT_FUNCTIONS(EXACTSIM_EXPORT)
}  // extern "C"

#undef EXACTSIM_EXPORT
