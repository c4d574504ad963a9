#pragma once
// Whether a termination signal has asked the program to end in order.

namespace rt {

// True once SIGTERM, SIGINT or SIGHUP, taken by the program's rt::TerminationSignals
// (runtime/TerminationSignals.h), has asked the program to end in order, as when the main
// application goes away; never false again. A long operation that dispatches nothing while it
// runs (a chart scan, a patch list) asks this at each row or patch and stops there. Safe to call
// on any thread.
bool TerminationRequested();

}  // namespace rt
