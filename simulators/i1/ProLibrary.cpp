// libi1Pro.so: the instrument library's functions, one for each of I1Api.h's list of them: each
// hands its call to the instrument's member of the same name.
#pragma GCC visibility push(default)
#include "vendor/i1/I1Api.h"
extern "C" void SenvolaI1Sim_Restart(void);
#pragma GCC visibility pop

#include "Instrument.h"

I1_PRO_FUNCTIONS(I1SIM_FORWARD)

// Test hook: the tests load the libraries once per process and need a fresh instrument per case.
void SenvolaI1Sim_Restart(void) { i1sim::Instrument::Get().Restart(); }
