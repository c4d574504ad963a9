#include "model/CalculationQueue.h"

#include <mutex>
#include <unordered_map>

#include "runtime/EventLoop.h"

struct CalculationQueue::Queue {
    // Guards everything here and the queue's bytes in each curve (its slot and its state).
    std::mutex mutex;
    Batch waiting;
    // A deferred call is posted to the main loop and has not started yet.
    bool posted = false;
    // Initialized handlers, kept out of the curves because nearly none has one.
    std::unordered_map<const CMSpectral*, std::function<void()>> handlers;
};

CalculationQueue::Queue& CalculationQueue::TheQueue() {
    static Queue queue;
    return queue;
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
    std::lock_guard lock(queue.mutex);
    const uint8_t state = curve.mState.load(std::memory_order_relaxed);
    if ((state & CMSpectral::kStageMask) == CMSpectral::kQueued) *curve.mQueueSlot = nullptr;
    if (state & CMSpectral::kHasHandler) queue.handlers.erase(&curve);
}

void CalculationQueue::SetHandler(CMSpectral& curve, std::function<void()> handler) {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    if (handler) {
        queue.handlers[&curve] = std::move(handler);
        curve.mState.fetch_or(CMSpectral::kHasHandler, std::memory_order_relaxed);
    } else {
        queue.handlers.erase(&curve);
        curve.mState.fetch_and(static_cast<uint8_t>(~CMSpectral::kHasHandler), std::memory_order_relaxed);
    }
}

std::function<void()> CalculationQueue::Handler(const CMSpectral& curve) {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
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
            CMSpectral* curve = slot;
            if (curve == nullptr) continue;
            slot = nullptr;
            // The lock is held while the curve is worked on, so freeing it elsewhere waits.
            try {
                curve->CalculateDataHandler();
            } catch (...) {
                // Out of memory (widening a short curve, making the transform): the curve must
                // leave the queue all the same, and failures are not reported.
                const uint8_t handler =
                    curve->mState.load(std::memory_order_relaxed) & CMSpectral::kHasHandler;
                curve->mState.store(static_cast<uint8_t>(handler | CMSpectral::kNoResult),
                                    std::memory_order_release);
            }
            const uint8_t state = curve->mState.load(std::memory_order_relaxed);
            if (state == (CMSpectral::kComplete | CMSpectral::kHasHandler)) announce = curve;
        }
        if (announce == nullptr) continue;
        try {
            announce->RaiseInitialized();
        } catch (...) {
            // RaiseInitialized drops its handler's errors; anything else must not stop the batch.
        }
    }
}
