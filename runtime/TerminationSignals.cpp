/*
 * Turns SIGTERM, SIGINT and SIGHUP into a flag and a wake-up. The constructor blocks every signal
 * not ignored at start and starts a watcher thread that takes them with sigwait. The destructor
 * sets closing_ and sends one of them to that thread so that it returns.
 */
#include "runtime/TerminationSignals.h"

#include <pthread.h>

#include "runtime/EventLoop.h"
#include "runtime/StdIO.h"
#include "runtime/TerminationRequest.h"

namespace rt {

namespace {

std::atomic<bool> gTerminationRequested{false};

// Queries the disposition without changing it; a failed query counts as not ignored.
bool IgnoredAtStart(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool TerminationRequested() { return gTerminationRequested.load(std::memory_order_relaxed); }

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    sigemptyset(&signals_);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (IgnoredAtStart(signal)) continue;
        sigaddset(&signals_, signal);
        if (wakeSignal_ == 0) wakeSignal_ = signal;
    }
    if (wakeSignal_ == 0) return;
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    watcher_ = std::thread([this] { Watch(); });
}

TerminationSignals::~TerminationSignals() {
    if (!watcher_.joinable()) return;
    closing_ = true;
    // The signal goes to the watcher thread alone, and closing_ is set first, so Watch returns
    // instead of treating it as a termination request.
    pthread_kill(watcher_.native_handle(), wakeSignal_);
    watcher_.join();
    // The signals stay blocked: the program is ending, and one that arrives now must not kill it
    // halfway through its orderly end.
}

void TerminationSignals::Watch() {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals_, &signal) != 0) {
            continue;
        }
        if (closing_) {
            return;
        }
        gTerminationRequested.store(true, std::memory_order_relaxed);
        LimitOutputWait(kWayOutWait);
        EventLoop::Main().Post([] {});
        if (onSignal_) onSignal_();
    }
}

}  // namespace rt
