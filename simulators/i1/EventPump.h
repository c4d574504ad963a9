#pragma once
// The library's own thread that reports device events when they fall due.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace i1sim {

class EventPump {
  public:
    using Clock = std::chrono::steady_clock;
    using Deliver = std::function<void(size_t event)>;

    explicit EventPump(Deliver deliver) : deliver_(std::move(deliver)) {}
    ~EventPump() { Stop(); }
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Events due at the same moment are delivered in the order they were scheduled.
    void Schedule(Clock::time_point due, size_t event);
    // Drops what has not been delivered and ends the thread; Schedule starts it again.
    void Stop();

  private:
    struct Entry {
        Clock::time_point due;
        uint64_t order;
        size_t event;
        bool operator>(const Entry& other) const {
            return due != other.due ? due > other.due : order > other.order;
        }
    };
    void Run();

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
    uint64_t nextOrder_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace i1sim
