#pragma once
// Whether a termination signal has asked the program to end in order.

namespace rt {

// True once SIGTERM, SIGINT or SIGHUP has asked the program to end in order, as when the main
// application goes away. A long operation that dispatches nothing while it runs (a chart scan, a
// patch list) asks this at each row or patch and stops there. Safe to call on any thread.
bool TerminationRequested();

}  // namespace rt
