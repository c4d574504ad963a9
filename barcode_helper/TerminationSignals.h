#pragma once
// SIGTERM, SIGINT and SIGHUP end the program in order instead of killing it.

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

// Blocks these signals in the calling thread, and so in every thread it starts afterwards, and
// takes them on a watcher thread of its own, which calls onSignal. No HID read and no sleep of the
// main thread is ever cut short by a signal handler.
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
    std::atomic<bool> closing_{false};
    std::thread watcher_;
};
