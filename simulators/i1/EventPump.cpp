/*
 * Delivers event indices on a worker thread once their due time passes. Schedule queues an entry,
 * starting the thread when none runs. Stop clears the queue and joins the thread.
 */
#include "EventPump.h"

namespace i1sim {

void EventPump::Schedule(Clock::time_point due, size_t event) {
    std::lock_guard lock(mutex_);
    queue_.push({due, nextOrder_++, event});
    if (!thread_.joinable()) {
        // Stop left this true; without the reset the new thread would exit at once.
        stopping_ = false;
        thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
}

void EventPump::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_ = {};
        thread.swap(thread_);
        wake_.notify_one();
    }
    // Joined outside the lock, because Run needs the lock to see stopping_.
    if (thread.joinable()) thread.join();
}

void EventPump::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        Entry next = queue_.top();
        if (Clock::now() < next.due) {
            // A wake before the due time, from a new earlier entry or spuriously, loops back and
            // reads the top again.
            wake_.wait_until(lock, next.due);
            continue;
        }
        queue_.pop();
        // The handler runs without the pump's lock, so it may itself cause events to be scheduled.
        lock.unlock();
        deliver_(next.event);
        lock.lock();
    }
}

}  // namespace i1sim
