// Dispatch cost of the event loop: deferred calls, timer actions and posts from another thread.

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/EventLoop.h"

namespace {

using rt::EventLoop;
using rt::Timer;

// One deferred call and the event processing that runs it.
void BM_DeferredCall(benchmark::State& state) {
    auto& loop = EventLoop::Main();
    int64_t ran = 0;
    for (auto _ : state) {
        loop.CallLater([&] { ++ran; });
        loop.ProcessEvents(0);
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_DeferredCall);

// Many deferred calls run by one event processing: the cost of each call alone.
void BM_DeferredCallBatch(benchmark::State& state) {
    auto& loop = EventLoop::Main();
    const int batch = static_cast<int>(state.range(0));
    int64_t ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) loop.CallLater([&] { ++ran; });
        loop.ProcessEvents(0);
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_DeferredCallBatch)->Arg(1000);

// A due timer's action and the event processing that fires it, next to idle timers that are on.
void BM_TimerAction(benchmark::State& state) {
    std::vector<std::unique_ptr<Timer>> idle;
    for (int64_t i = 0; i < state.range(0); ++i) {
        idle.push_back(std::make_unique<Timer>([] {}, 3600 * 1000, Timer::Mode::Multiple));
    }
    int64_t fired = 0;
    Timer timer([&] { ++fired; }, 0, Timer::Mode::Multiple);
    for (auto _ : state) EventLoop::Main().ProcessEvents(0);
    timer.SetMode(Timer::Mode::Off);
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(fired);
}
BENCHMARK(BM_TimerAction)->Arg(0)->Arg(100);

// A thread that runs its job once per request.
class Worker {
  public:
    explicit Worker(std::function<void()> job) : job_(std::move(job)), thread_([this] { Body(); }) {}
    ~Worker() {
        stop_ = true;
        Request();
        thread_.join();
    }

    void Request() {
        ++requests_;
        requests_.notify_one();
    }
    // Blocks until every request made so far has been served.
    void WaitServed() {
        const int64_t target = requests_.load();
        for (int64_t done = served_.load(); done < target; done = served_.load()) served_.wait(done);
    }

  private:
    void Body() {
        int64_t seen = 0;
        while (true) {
            requests_.wait(seen);
            seen = requests_.load();
            if (stop_) return;
            job_();
            served_ = seen;
            served_.notify_one();
        }
    }

    std::function<void()> job_;
    std::atomic<int64_t> requests_{0};
    std::atomic<int64_t> served_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Round trip: the main thread asks a worker, the worker posts, the main loop runs the post.
void BM_PostRoundTrip(benchmark::State& state) {
    auto& loop = EventLoop::Main();
    std::atomic<bool> done{false};
    Worker worker([&] { loop.Post([&] { done = true; }); });
    for (auto _ : state) {
        done = false;
        worker.Request();
        while (!done) loop.ProcessEvents(0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostRoundTrip)->UseRealTime();

// A worker posts a batch while the main thread waits, then one event processing runs it: the cost
// of a post and its dispatch without the two threads contending.
void BM_PostBatchFromThread(benchmark::State& state) {
    auto& loop = EventLoop::Main();
    const int batch = static_cast<int>(state.range(0));
    int64_t ran = 0;
    Worker worker([&] {
        for (int i = 0; i < batch; ++i) loop.Post([&] { ++ran; });
    });
    for (auto _ : state) {
        worker.Request();
        worker.WaitServed();
        loop.ProcessEvents(0);
    }
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_PostBatchFromThread)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
