#pragma once
// SIGTERM, SIGINT and SIGHUP end the program in order instead of killing it, unless the parent
// started it with the signal ignored.

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

// Blocks these signals in the calling thread, and so in every thread it starts afterwards, and
// takes them on a watcher thread of its own, which calls onSignal. No HID read and no sleep of the
// main thread is ever cut short by a signal handler. A signal found ignored at start (nohup, a
// background job) is left alone and stays ignored, as the shell's convention is: a blocked signal
// would be kept for the watcher even while ignored.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void()> onSignal);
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
