#include "runtime/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace rt {

using Clock = std::chrono::steady_clock;

struct Timer::State {
    std::function<void()> action;
    int periodMs = 1000;
    Mode mode = Mode::Off;
    Clock::time_point due{};
    bool running = false;
};

struct EventLoop::Impl {
    struct WatchEntry {
        int fd;
        short events;
        FdCallback callback;
    };

    std::deque<Action> deferred;
    std::mutex postMutex;
    std::deque<Action> posted;
    int wakeFd = -1;
    std::map<int, std::shared_ptr<WatchEntry>> watches;
    int nextWatchId = 1;
    std::vector<std::weak_ptr<Timer::State>> timers;
    ErrorHandler errorHandler;
    int depth = 0;

    void Run(EventLoop& loop, const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            loop.ReportError(std::current_exception());
        }
    }

    // Moves work posted by other threads to the deferred calls (no system call when none came).
    void DrainPosted() {
        std::lock_guard<std::mutex> lock(postMutex);
        while (!posted.empty()) {
            deferred.push_back(std::move(posted.front()));
            posted.pop_front();
        }
    }

    // Clears the wake-up before draining, so a post arriving in between signals it again.
    void TakeWakeUp() {
        uint64_t count;
        while (::read(wakeFd, &count, sizeof count) > 0) {
        }
        DrainPosted();
    }

    // Runs the deferred calls queued so far; calls queued meanwhile wait for the next round, so
    // a call that re-queues itself cannot starve the rest of the loop.
    void RunDeferred(EventLoop& loop) {
        size_t count = deferred.size();
        while (count-- > 0 && !deferred.empty()) {
            Action action = std::move(deferred.front());
            deferred.pop_front();
            Run(loop, action);
        }
    }

    void RunDueTimers(EventLoop& loop) {
        const auto now = Clock::now();
        std::vector<std::shared_ptr<Timer::State>> due;
        for (auto it = timers.begin(); it != timers.end();) {
            auto state = it->lock();
            if (!state) {
                it = timers.erase(it);
                continue;
            }
            if (state->mode != Timer::Mode::Off && !state->running && state->due <= now) due.push_back(state);
            ++it;
        }
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
        for (auto& state : due) {
            // An earlier action may have switched this one off or restarted it.
            if (state->mode == Timer::Mode::Off || state->running || state->due > Clock::now()) continue;
            if (state->mode == Timer::Mode::Single) {
                state->mode = Timer::Mode::Off;
            } else {
                state->due = Clock::now() + std::chrono::milliseconds(state->periodMs);
            }
            state->running = true;
            auto action = state->action;  // the timer may be given a new action from inside this one
            if (action) Run(loop, action);
            state->running = false;
        }
    }

    std::optional<Clock::time_point> NextTimerDue() {
        std::optional<Clock::time_point> next;
        for (auto& weak : timers) {
            auto state = weak.lock();
            if (!state || state->mode == Timer::Mode::Off || state->running) continue;
            if (!next || state->due < *next) next = state->due;
        }
        return next;
    }

    void PollOnce(EventLoop& loop, int timeoutMs) {
        std::vector<pollfd> fds;
        std::vector<std::pair<int, std::shared_ptr<WatchEntry>>> entries;
        fds.push_back(pollfd{wakeFd, POLLIN, 0});
        for (auto& [id, entry] : watches) {
            if (entry->events == 0) continue;
            fds.push_back(pollfd{entry->fd, entry->events, 0});
            entries.emplace_back(id, entry);
        }
        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready <= 0) return;
        if (fds[0].revents != 0) TakeWakeUp();
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            auto& [id, entry] = entries[i - 1];
            // Skip watches removed by an earlier callback of this round.
            auto current = watches.find(id);
            if (current == watches.end() || current->second != entry) continue;
            const short revents = fds[i].revents;
            auto callback = entry->callback;
            Run(loop, [&] { callback(revents); });
        }
    }
};

EventLoop& EventLoop::Main() {
    static EventLoop* loop = new EventLoop;  // never destroyed: timers and sockets may outlive main
    return *loop;
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {
    impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

EventLoop::~EventLoop() {
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

void EventLoop::ProcessEvents(std::chrono::milliseconds budget) {
    auto& d = *impl_;
    const auto deadline = Clock::now() + budget;
    ++d.depth;
    while (true) {
        d.DrainPosted();
        d.RunDeferred(*this);
        d.RunDueTimers(*this);
        const auto now = Clock::now();
        int timeoutMs = 0;
        if (d.deferred.empty() && now < deadline) {
            auto until = deadline;
            if (auto next = d.NextTimerDue(); next && *next < until) until = *next;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            // Clamped: a budget of weeks must not turn into poll's "wait for ever".
            timeoutMs =
                static_cast<int>(std::clamp<int64_t>(wait.count(), 0, std::numeric_limits<int>::max()));
        }
        d.PollOnce(*this, timeoutMs);
        if (Clock::now() >= deadline) break;
    }
    --d.depth;
}

void EventLoop::CallLater(Action action) { impl_->deferred.push_back(std::move(action)); }

void EventLoop::Post(Action action) {
    bool first;
    {
        std::lock_guard<std::mutex> lock(impl_->postMutex);
        first = impl_->posted.empty();
        impl_->posted.push_back(std::move(action));
    }
    // Posts into a non-empty queue need no wake-up: the one that filled it has signalled it, and
    // the loop clears the signal only right before it drains the queue.
    if (!first) return;
    uint64_t one = 1;
    // A full counter still leaves the descriptor readable, which is all the wake-up needs.
    [[maybe_unused]] ssize_t written = ::write(impl_->wakeFd, &one, sizeof one);
}

int EventLoop::Watch(int fd, short events, FdCallback callback) {
    const int id = impl_->nextWatchId++;
    impl_->watches.emplace(
        id, std::make_shared<Impl::WatchEntry>(Impl::WatchEntry{fd, events, std::move(callback)}));
    return id;
}

void EventLoop::SetWatchEvents(int id, short events) {
    auto found = impl_->watches.find(id);
    if (found != impl_->watches.end()) found->second->events = events;
}

void EventLoop::Unwatch(int id) { impl_->watches.erase(id); }

void EventLoop::SetErrorHandler(ErrorHandler handler) { impl_->errorHandler = std::move(handler); }

void EventLoop::ReportError(std::exception_ptr error) {
    if (!impl_->errorHandler) return;
    try {
        impl_->errorHandler(error);
    } catch (...) {
        // The handler is the last stop for errors; one failing there has nowhere further to go.
    }
}

int EventLoop::Depth() const { return impl_->depth; }

Timer::Timer() : Timer(nullptr) {}

Timer::Timer(std::function<void()> action, int periodMs, Mode mode) : state_(std::make_shared<State>()) {
    state_->action = std::move(action);
    state_->periodMs = std::max(0, periodMs);
    EventLoop::Main().impl_->timers.push_back(state_);
    SetMode(mode);
}

Timer::~Timer() { state_->mode = Mode::Off; }

void Timer::SetAction(std::function<void()> action) { state_->action = std::move(action); }

void Timer::SetMode(Mode mode) {
    state_->mode = mode;
    if (mode != Mode::Off) Reset();
}

Timer::Mode Timer::GetMode() const { return state_->mode; }

void Timer::SetPeriod(int periodMs) {
    state_->periodMs = std::max(0, periodMs);
    Reset();
}

int Timer::Period() const { return state_->periodMs; }

void Timer::Reset() { state_->due = Clock::now() + std::chrono::milliseconds(state_->periodMs); }

}  // namespace rt
