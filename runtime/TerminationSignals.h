#pragma once
// SIGTERM, SIGINT and SIGHUP end the program in order instead of killing it, unless the parent
// started it with the signal ignored.

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace rt {

// Blocks these signals in the calling thread, and so in every thread it starts afterwards, and
// takes them on a watcher thread of its own. A thread started before would still receive them and
// die of them: the program makes this object first thing, in its application object's
// constructor, before any other thread (the standard-input reader, a vendor library's) exists.
// Each signal taken makes TerminationRequested() true, bounds every wait on a reader from then on
// to rt::kWayOutWait (LimitOutputWait, runtime/StdIO.h: standard output, standard error, a
// socket's peer), so that one who reads nothing any more cannot hold the end up, wakes the main
// event loop (an empty Post), and then calls onSignal, when given, on the watcher thread. That is
// all it does: the program's own loop sees the request and ends in order. No read, wait or sleep
// is ever cut short by a signal handler. A signal found ignored at start (nohup, a background
// job) is left alone and stays ignored, as the shell's convention is: a blocked signal would be
// kept for the watcher even while ignored.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void()> onSignal = {});
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    void Watch();

    std::function<void()> onSignal_;
    sigset_t signals_;
    // One of the signals taken, sent to the watcher to make it end; 0 when all are ignored and
    // there is no watcher.
    int wakeSignal_ = 0;
    std::atomic<bool> closing_{false};
    std::thread watcher_;
};

}  // namespace rt
