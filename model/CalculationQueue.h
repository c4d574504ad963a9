#pragma once
// The one queue of curves' background calculations (not part of the public interface). Curves are
// queued as they are built; one deferred call on the main event loop runs the calculations that
// were waiting when it began, so building many curves costs one loop call, not one thread or timer
// per curve, and work queued by the calculations' own Initialized handlers waits for the next call.

#include <deque>
#include <functional>

#include "model/CMSpectral.h"

class CalculationQueue {
  public:
    // Queues the curve's calculation and posts a deferred call when none is waiting.
    static void Enqueue(CMSpectral& curve);
    // For a curve being freed: takes it out of the queue and drops its Initialized handler. While
    // a run on another thread is about to announce the curve, waits until RaiseInitialized there
    // has asked for the handler; on the thread that announces it, never. Handlers, dropped or
    // replaced, are destroyed outside the lock, since they may own curves, and one after the
    // other, never one inside the other, since those curves' handlers may own curves in turn.
    static void Forget(CMSpectral& curve);
    static void SetHandler(CMSpectral& curve, std::function<void()> handler);
    // A copy of the handler to raise. Called by the queue's announcement (RaiseInitialized), it is
    // the one the calculation took with the results, and the call ends that announcement's hold on
    // the curve; otherwise it is the one attached now.
    static std::function<void()> Handler(CMSpectral& curve);
    // Runs every queued calculation on the calling thread, those queued meanwhile included.
    static void RunPending();
    // Runs the calculations that are queued now; later ones wait for the next deferred call.
    static void RunWaiting();

  private:
    // One batch of waiting curves. A deque, so the slot a curve remembers stays where it is while
    // later curves join; a curve freed before its turn clears its slot.
    using Batch = std::deque<CMSpectral*>;
    struct Queue;
    static Queue& TheQueue();
    // Takes the waiting batch; false when nothing waits.
    static bool TakeWaiting(Batch& batch, bool fromDeferredCall);
    // Runs each live curve of the batch, taking its handler as it stores the results, then raises
    // its Initialized event outside the lock, so the handler may build, read or free curves, and
    // releases the handler. A curve that is not to be announced is not touched once its state is
    // stored; one being announced is marked so (kAnnouncing) until RaiseInitialized asks for the
    // handler. Nothing escapes: a curve left in the batch would keep a slot pointing into freed
    // memory.
    static void Run(Batch& batch);
};
