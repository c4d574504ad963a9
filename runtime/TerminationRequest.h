#pragma once
// Whether a termination signal has asked the program to end in order.

namespace rt {

// True once SIGTERM, SIGINT or SIGHUP, taken by the program's rt::TerminationSignals
// (runtime/TerminationSignals.h), has asked the program to end in order, as when the main
// application goes away; never false again. From then on no further command runs: the commands
// still waiting are dropped, a long operation that dispatches nothing while it runs (a chart scan,
// a patch list) asks this at each row or patch and stops there, and a prompt's wait ends. Safe to
// call on any thread.
bool TerminationRequested();

}  // namespace rt
