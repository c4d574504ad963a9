#pragma once
// The process's one event loop, on the main thread. ProcessEvents is re-entrant: work it runs may
// call it again, and timers, socket events and deferred calls then run nested inside that work.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace rt {

class EventLoop {
  public:
    using Action = std::function<void()>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    using FdCallback = std::function<void(short revents)>;

    static EventLoop& Main();

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs ready work and waits for more until the budget has passed (always waits it out).
    void ProcessEvents(std::chrono::milliseconds budget);
    void ProcessEvents(int budgetMs) { ProcessEvents(std::chrono::milliseconds(budgetMs)); }

    // Runs the action at the next event processing, never synchronously. Main thread only.
    void CallLater(Action action);
    // Same, from any thread; wakes a waiting ProcessEvents.
    void Post(Action action);

    // Watches a file descriptor (poll events). The callback runs from event processing.
    // Returns an id for Unwatch/SetWatchEvents. A callback that processes events may see its own
    // watch run again nested inside it: socket events run nested inside the command they interrupt.
    int Watch(int fd, short events, FdCallback callback);
    void SetWatchEvents(int id, short events);
    void Unwatch(int id);

    // Where errors escaping timer actions, deferred calls and watch callbacks go; without a
    // handler they are dropped. The loop always goes on.
    void SetErrorHandler(ErrorHandler handler);
    void ReportError(std::exception_ptr error);

    // Nesting depth of ProcessEvents on this loop (0 outside).
    int Depth() const;

    struct Impl;

  private:
    friend class Timer;
    std::unique_ptr<Impl> impl_;
};

// A timer on the main event loop. Mode Off never fires; Single fires once and switches itself
// Off; Multiple repeats. A timer is never fired from inside its own running action.
class Timer {
  public:
    enum class Mode { Off, Single, Multiple };

    Timer();
    explicit Timer(std::function<void()> action, int periodMs = 1000, Mode mode = Mode::Off);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetAction(std::function<void()> action);
    // Setting a mode other than Off (re)starts the period from now.
    void SetMode(Mode mode);
    Mode GetMode() const;
    void SetPeriod(int periodMs);
    int Period() const;
    // Restarts the period from now without changing the mode.
    void Reset();
    bool Enabled() const { return GetMode() != Mode::Off; }

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace rt
