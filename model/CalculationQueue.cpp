#include "model/CalculationQueue.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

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
// is freed on this thread first). It lives on the stack of the run that makes it; `outer` is the
// one it runs inside (an override of RaiseInitialized may run the queued calculations).
struct Announcement {
    CMSpectral* curve = nullptr;
    std::function<void()> handler;
    Announcement* outer = nullptr;
};
thread_local Announcement* tAnnouncement = nullptr;

// The handlers whose destruction this thread has put off while it destroys another (null when
// it destroys none). A handler may own a curve whose handler owns the next curve, and so on:
// destroyed one inside the other, such a chain would take stack frames for every link.
thread_local std::vector<std::function<void()>>* tReleasing = nullptr;

// Destroys the handler, and the handlers that destroying it lets go of, one after the other.
void Release(std::function<void()> handler) {
    if (!handler) return;
    if (tReleasing != nullptr) {
        try {
            tReleasing->push_back(std::move(handler));
        } catch (...) {
            // No room to put it off: destroyed here after all, one link deeper.
        }
        return;
    }
    std::vector<std::function<void()>> putOff;
    tReleasing = &putOff;
    handler = nullptr;
    while (!putOff.empty()) {
        const std::function<void()> next = std::move(putOff.back());
        putOff.pop_back();
    }
    tReleasing = nullptr;
}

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
        Announcement* own = tAnnouncement;
        while (own != nullptr && own->curve != &curve) own = own->outer;
        if (own != nullptr) {
            // Freed on the thread that announces it, before the announcement asked for the
            // handler: by its own override, or by a handler of a run that override started.
            // Waiting here would wait for this very thread.
            own->curve = nullptr;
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
    // Outside the lock: the handler may own curves, which take the lock to leave the queue.
    Release(std::move(handler));
}

void CalculationQueue::SetHandler(CMSpectral& curve, std::function<void()> handler) {
    Queue& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        const uint8_t stage = curve.mState.load(std::memory_order_relaxed) & CMSpectral::kStageMask;
        if (stage == CMSpectral::kLabKnown || stage == CMSpectral::kNoResult) {
            // The calculation has run and found no sRGB result: no event will come, and a handler
            // kept now would only keep what it holds (its own curve, say) for good. It is released
            // uncalled, as one taken by that calculation was.
        } else if (handler) {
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
    // `handler` now holds the replaced or refused one, destroyed outside the lock (it may own
    // curves).
    Release(std::move(handler));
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
        // The handler is let go at the end of each round, outside the lock, called or not, since
        // its curve's one event is over (a handler that holds its own curve lets it go).
        Announcement announcement;
        announcement.outer = tAnnouncement;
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
        if (announcement.curve != nullptr) {
            tAnnouncement = &announcement;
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
            tAnnouncement = announcement.outer;
        }
        Release(std::move(announcement.handler));
    }
}
