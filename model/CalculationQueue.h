#pragma once
// The one queue of curves' background calculations (not part of the public interface). Curves are
// queued as they are built; one deferred call on the main event loop runs every queued
// calculation, so building many curves costs one loop call, not one thread or timer per curve.

#include <functional>
#include <memory>
#include <mutex>

#include "model/CMSpectral.h"

// What a curve shares with the queue. The curve clears `curve` when it is freed, so a calculation
// whose curve has gone is skipped. The mutex is recursive because an Initialized handler may free
// its own curve, or read its results, while the calculation holds it.
struct CMSpectral::Calculation {
    std::recursive_mutex mutex;
    CMSpectral* curve = nullptr;
    std::shared_ptr<const CMLab> lab;
    std::shared_ptr<const CMRGB> rgb;
    CMColor32 color;
    bool initialized = false;
    std::function<void()> handler;

    // Runs the curve's calculation when it is still alive.
    void Run();
};

namespace calculationqueue {

void Enqueue(std::shared_ptr<CMSpectral::Calculation> calculation);
// Runs every queued calculation on the calling thread, including those queued meanwhile.
void RunPending();

}  // namespace calculationqueue
