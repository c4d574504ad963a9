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

// An announcement that the queue runs on this thread: the handler that the calculation took when
// it stored the results, and the curve until RaiseInitialized asks for that handler (or the curve
// is freed by its own announcement first). It lives on the stack of the run that makes it.
struct Announcement {
    CMSpectral* curve = nullptr;
    std::function<void()> handler;
};
thread_local Announcement* tAnnouncement = nullptr;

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
        if (tAnnouncement != nullptr && tAnnouncement->curve == &curve) {
            // Freed by its own announcement (an override) before that asked for the handler.
            tAnnouncement->curve = nullptr;
        } else {
            // A run on another thread is about to announce the curve; once RaiseInitialized has
            // asked for the handler it no longer touches the curve, so the wait is short and never
            // for the handler itself.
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
    Announcement* const announcement = tAnnouncement;
    if (announcement != nullptr && announcement->curve == &curve) {
        // The queue's own announcement: from here on, it does not touch the curve. Release: with
        // the handler taken, the curve's destructor may now see no bit of the queue's and free it
        // without the lock, so it must come after everything the announcement did to the curve.
        announcement->curve = nullptr;
        curve.mState.fetch_and(static_cast<uint8_t>(~CMSpectral::kAnnouncing), std::memory_order_release);
        queue.announcementStarted.notify_all();
        return announcement->handler;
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
        // Left at the end of each round, outside the lock: the handler goes with it, called or
        // not, since its curve's one event is over (a handler that holds its own curve lets it go).
        Announcement announcement;
        {
            std::lock_guard lock(queue.mutex);
            CMSpectral* const curve = std::exchange(slot, nullptr);
            if (curve == nullptr) continue;
            // The results are stored and the handler attached at that moment is taken in one step,
            // under this lock: a handler attached, replaced or cleared once Initialized() reads
            // true has no part in this event. The handler bit changes only under this lock, and
            // while it is set the curve's destructor takes the lock too, so the curve lives until
            // its state is stored. After that store a curve that is not to be announced may be
            // freed on another thread without this lock: it is not touched again.
            if ((curve->mState.load(std::memory_order_relaxed) & CMSpectral::kHasHandler) != 0) {
                const auto it = queue.handlers.find(curve);
                announcement.handler = std::move(it->second);
                queue.handlers.erase(it);
            }
            const bool hasHandler = announcement.handler != nullptr;
            bool complete = false;
            try {
                complete = curve->CalculateDataHandler(hasHandler);
            } catch (...) {
                // Out of memory (widening a short curve, making the transform): the curve must
                // leave the queue all the same, and failures are not reported.
                curve->mState.store(CMSpectral::kNoResult, std::memory_order_release);
            }
            // Its destructor takes this lock (it is marked kAnnouncing) and then waits until
            // RaiseInitialized below has asked for the handler.
            if (complete && hasHandler) announcement.curve = curve;
        }
        if (announcement.curve == nullptr) continue;
        Announcement* const outer = std::exchange(tAnnouncement, &announcement);
        try {
            announcement.curve->RaiseInitialized();
        } catch (...) {
            // RaiseInitialized drops its handler's errors; anything else must not stop the batch.
        }
        if (announcement.curve != nullptr) {
            // An override that neither asked for the handler nor freed the curve: other threads
            // waited to free it, so it is still alive; let it go now (release, as in Handler).
            std::lock_guard lock(queue.mutex);
            announcement.curve->mState.fetch_and(static_cast<uint8_t>(~CMSpectral::kAnnouncing),
                                                 std::memory_order_release);
            queue.announcementStarted.notify_all();
        }
        tAnnouncement = outer;
    }
}
