#include "model/CalculationQueue.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "runtime/EventLoop.h"

struct CalculationQueue::Queue {
    // Guards everything here and the queue's bytes in each curve (its slot and its state).
    std::mutex mutex;
    // Signalled when an announcement has taken its curve's handler and lets go of the curve.
    std::condition_variable announcementStarted;
    Batch waiting;
    // A deferred call is posted to the main loop and has not started yet.
    bool posted = false;
    // Initialized handlers, kept out of the curves because nearly none has one.
    std::unordered_map<const CMSpectral*, std::function<void()>> handlers;
};

namespace {

// The curve whose announcement this thread has begun and whose handler it has not taken yet.
thread_local const CMSpectral* tAnnouncing = nullptr;

}  // namespace

CalculationQueue::Queue& CalculationQueue::TheQueue() {
    // Never destroyed: a curve may be freed at any time, also by a global's destructor after main
    // has returned, and a static queue made after that global would be gone by then.
    static Queue* const queue = new Queue;
    return *queue;
}

bool CalculationQueue::TakeWaiting(Batch& batch, bool fromDeferredCall) {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    if (fromDeferredCall) queue.posted = false;
    if (queue.waiting.empty()) return false;
    batch.swap(queue.waiting);
    return true;
}

void CalculationQueue::Enqueue(CMSpectral& curve) {
    Queue& queue = TheQueue();
    bool post = false;
    {
        std::lock_guard lock(queue.mutex);
        queue.waiting.push_back(&curve);
        curve.mQueueSlot = &queue.waiting.back();
        post = !queue.posted;
        queue.posted = true;
    }
    if (!post) return;
    try {
        rt::EventLoop::Main().Post([] { RunWaiting(); });
    } catch (...) {
        // The curve is not built after all: it must not stay in the queue.
        std::lock_guard lock(queue.mutex);
        *curve.mQueueSlot = nullptr;
        queue.posted = false;
        throw;
    }
}

void CalculationQueue::Forget(CMSpectral& curve) {
    Queue& queue = TheQueue();
    std::function<void()> handler;
    {
        std::unique_lock lock(queue.mutex);
        if (tAnnouncing == &curve) {
            // Freed by its own announcement (an override) before that took the handler.
            tAnnouncing = nullptr;
        } else {
            // A run on another thread is about to announce the curve; once it has taken the
            // handler it no longer touches the curve, so the wait is short and never for the
            // handler itself.
            queue.announcementStarted.wait(lock, [&] {
                return (curve.mState.load(std::memory_order_relaxed) & CMSpectral::kAnnouncing) == 0;
            });
        }
        const uint8_t state = curve.mState.load(std::memory_order_relaxed);
        if ((state & CMSpectral::kStageMask) == CMSpectral::kQueued) *curve.mQueueSlot = nullptr;
        if (state & CMSpectral::kHasHandler) {
            const auto it = queue.handlers.find(&curve);
            handler = std::move(it->second);
            queue.handlers.erase(it);
        }
    }
    // The handler is destroyed here, outside the lock: it may own curves, which take the lock to
    // leave the queue.
}

void CalculationQueue::SetHandler(CMSpectral& curve, std::function<void()> handler) {
    Queue& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        if (handler) {
            queue.handlers[&curve].swap(handler);
            curve.mState.fetch_or(CMSpectral::kHasHandler, std::memory_order_relaxed);
        } else {
            const auto it = queue.handlers.find(&curve);
            if (it != queue.handlers.end()) {
                handler = std::move(it->second);
                queue.handlers.erase(it);
            }
            curve.mState.fetch_and(static_cast<uint8_t>(~CMSpectral::kHasHandler), std::memory_order_relaxed);
        }
    }
    // `handler` now holds the replaced one, destroyed outside the lock (it may own curves).
}

std::function<void()> CalculationQueue::Handler(CMSpectral& curve) {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    if (tAnnouncing == &curve) {
        // The queue's own announcement takes the handler: from here on, it does not touch the curve.
        tAnnouncing = nullptr;
        curve.mState.fetch_and(static_cast<uint8_t>(~CMSpectral::kAnnouncing), std::memory_order_relaxed);
        queue.announcementStarted.notify_all();
    }
    const auto it = queue.handlers.find(&curve);
    return it != queue.handlers.end() ? it->second : nullptr;
}

void CalculationQueue::RunPending() {
    for (Batch batch; TakeWaiting(batch, false); batch.clear()) Run(batch);
}

void CalculationQueue::RunWaiting() {
    Batch batch;
    if (TakeWaiting(batch, true)) Run(batch);
}

void CalculationQueue::Run(Batch& batch) {
    Queue& queue = TheQueue();
    for (CMSpectral*& slot : batch) {
        CMSpectral* announce = nullptr;
        {
            std::lock_guard lock(queue.mutex);
            CMSpectral* const curve = std::exchange(slot, nullptr);
            if (curve == nullptr) continue;
            // The handler bit changes only under this lock.
            const bool hasHandler =
                (curve->mState.load(std::memory_order_relaxed) & CMSpectral::kHasHandler) != 0;
            // The lock is held while the curve is worked on, so freeing it elsewhere waits. Once
            // the calculation has stored its state, a curve without a handler may be freed on
            // another thread without this lock: it is not touched again.
            bool complete = false;
            try {
                complete = curve->CalculateDataHandler();
            } catch (...) {
                // Out of memory (widening a short curve, making the transform): the curve must
                // leave the queue all the same, and failures are not reported.
                curve->mState.store(
                    static_cast<uint8_t>((hasHandler ? CMSpectral::kHasHandler : 0) | CMSpectral::kNoResult),
                    std::memory_order_release);
            }
            if (complete && hasHandler) {
                // Its destructor takes this lock (it has a handler) and then waits until the
                // announcement below has taken the handler.
                curve->mState.fetch_or(CMSpectral::kAnnouncing, std::memory_order_relaxed);
                announce = curve;
            }
        }
        if (announce == nullptr) continue;
        const CMSpectral* const outer = std::exchange(tAnnouncing, announce);
        try {
            announce->RaiseInitialized();
        } catch (...) {
            // RaiseInitialized drops its handler's errors; anything else must not stop the batch.
        }
        if (tAnnouncing == announce) {
            // An override that neither took the handler nor freed the curve: other threads
            // waited to free it, so it is still alive; let it go now.
            std::lock_guard lock(queue.mutex);
            announce->mState.fetch_and(static_cast<uint8_t>(~CMSpectral::kAnnouncing),
                                       std::memory_order_relaxed);
            queue.announcementStarted.notify_all();
        }
        tAnnouncing = outer;
    }
}
