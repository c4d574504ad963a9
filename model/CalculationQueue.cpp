#include "model/CalculationQueue.h"

#include <vector>

#include "runtime/EventLoop.h"

namespace calculationqueue {
namespace {

struct Queue {
    std::mutex mutex;
    std::vector<std::shared_ptr<CMSpectral::Calculation>> pending;
    // A drain is posted to the main loop and has not started yet.
    bool posted = false;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

}  // namespace

void Enqueue(std::shared_ptr<CMSpectral::Calculation> calculation) {
    Queue& queue = TheQueue();
    bool post = false;
    {
        std::lock_guard lock(queue.mutex);
        queue.pending.push_back(std::move(calculation));
        post = !queue.posted;
        queue.posted = true;
    }
    if (post) {
        rt::EventLoop::Main().Post([] {
            {
                std::lock_guard lock(TheQueue().mutex);
                TheQueue().posted = false;
            }
            RunPending();
        });
    }
}

void RunPending() {
    Queue& queue = TheQueue();
    for (;;) {
        std::vector<std::shared_ptr<CMSpectral::Calculation>> batch;
        {
            std::lock_guard lock(queue.mutex);
            batch.swap(queue.pending);
        }
        if (batch.empty()) return;
        for (const auto& calculation : batch) calculation->Run();
    }
}

}  // namespace calculationqueue

void CMSpectral::Calculation::Run() {
    std::lock_guard lock(mutex);
    if (curve == nullptr) return;
    curve->CalculateDataHandler();
}
