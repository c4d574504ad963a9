// Curves built, freed and given Initialized handlers on several threads while the main thread runs
// their background calculations. Most faults here show as reports of AddressSanitizer and
// ThreadSanitizer (scripts/test runs these tests under both); a deadlock ends the test program with
// a message instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/CMColorUtility.h"
#include "model/CMSpectral.h"
#include "runtime/EventLoop.h"
#include "tests/model/FlatCurve.h"

namespace {

using namespace std::chrono_literals;

// Generous: each wait here takes milliseconds, but sanitizer builds on a loaded machine are many
// times slower.
constexpr auto kPatience = 45s;

double Level(int i) { return 0.05 + 0.1 * (i % 9); }

// Spins (yielding) until the condition holds; false when it never did.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Ends the test program when its scope is not left in time. That is a deadlock: a thread holds the
// queue's lock and waits on it, so every other thread would soon wait too and the test would hang.
class Watchdog {
  public:
    explicit Watchdog(const char* what)
        : mThread([done = mDone.get_future(), what] {
              if (done.wait_for(kPatience * 2) == std::future_status::ready) return;
              std::fprintf(stderr, "deadlock: %s never finished\n", what);
              std::abort();
          }) {}
    ~Watchdog() {
        mDone.set_value();
        mThread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::promise<void> mDone;
    std::thread mThread;
};

// Runs the main event loop, which calculates the curves, until the threads have finished.
void RunLoopUntil(const std::atomic<int>& running, std::vector<std::thread>& threads) {
    const bool finished = WaitUntil([&] {
        rt::EventLoop::Main().ProcessEvents(0);
        return running.load() == 0;
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(finished);
}

class ConcurrentCurves : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(CMColorUtility::LabTosRGBTransform(), nullptr); }
    void TearDown() override { CMSpectral::RunPendingCalculations(); }
};

// A second thread frees each curve as soon as it reads Initialized(), while the main thread is
// still publishing results and raising events; with a handler, the event still comes exactly once.
TEST_F(ConcurrentCurves, FreedOnAnotherThreadOnceInitialized) {
    constexpr int kCurves = 20000;
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler ? "with handlers" : "without handlers");
        std::atomic<int> announced{0};
        CMSpectralList curves;
        for (int i = 0; i < kCurves; ++i) {
            curves.push_back(Curve(Level(i)));
            if (withHandler) curves.back()->SetInitializedHandler([&announced] { ++announced; });
        }
        bool allInitialized = true;
        std::thread freer([&allInitialized, curves = std::move(curves)]() mutable {
            for (auto& curve : curves) {
                // After one curve that never completes, the others are not waited for.
                if (allInitialized && !WaitUntil([&] { return curve->Initialized(); }))
                    allInitialized = false;
                curve.reset();
            }
        });
        CMSpectral::RunPendingCalculations();
        freer.join();
        EXPECT_TRUE(allInitialized);
        EXPECT_EQ(announced.load(), withHandler ? kCurves : 0);
    }
}

// An Initialized handler may hold the only reference to curves that still wait in the queue (whose
// handlers hold more of them). Freeing the owner, or replacing or clearing its handler, frees them
// at once, whether it is done directly or by another curve's handler during a calculation run.
TEST_F(ConcurrentCurves, HandlersOwningQueuedCurvesAreFreedWithoutDeadlock) {
    struct Action {
        const char* name;
        std::function<void(std::shared_ptr<CMSpectral>& owner)> apply;
    };
    const Action actions[] = {
        {"freeing the owner", [](auto& owner) { owner.reset(); }},
        {"replacing the owner's handler", [](auto& owner) { owner->SetInitializedHandler([] {}); }},
        {"clearing the owner's handler", [](auto& owner) { owner->SetInitializedHandler(nullptr); }},
    };
    for (const Action& action : actions) {
        for (const bool duringRun : {false, true}) {
            SCOPED_TRACE(std::string(action.name) + (duringRun ? ", in a handler during a run" : ""));
            // Queued ahead of the others, so that its handler runs while they still wait.
            const auto trigger = Curve(0.9);
            auto owner = Curve(0.5);
            auto owned = Curve(0.4);
            auto nested = Curve(0.3);
            const std::weak_ptr<CMSpectral> ownedAlive = owned, nestedAlive = nested;
            int ownedAnnounced = 0;
            nested->SetInitializedHandler([&ownedAnnounced] { ++ownedAnnounced; });
            owned->SetInitializedHandler([nested = std::move(nested), &ownedAnnounced] { ++ownedAnnounced; });
            owner->SetInitializedHandler([owned = std::move(owned)] {});
            if (duringRun) trigger->SetInitializedHandler([&] { action.apply(owner); });
            {
                const Watchdog watchdog(action.name);
                if (!duringRun) action.apply(owner);
                CMSpectral::RunPendingCalculations();
            }
            EXPECT_TRUE(ownedAlive.expired());
            EXPECT_TRUE(nestedAlive.expired());
            EXPECT_EQ(ownedAnnounced, 0);
        }
    }
}

// Overrides of RaiseInitialized that never reach the base (so never take the handler): one does
// nothing, one frees its own curve. Neither leaves the curve held: it is freed without waiting,
// on another thread or in the announcement itself.
class SilentCurve : public CMSpectral {
  public:
    explicit SilentCurve(std::shared_ptr<CMSpectral>* self)
        : CMSpectral(std::vector<double>(36, 0.5), "M0", ""), mSelf(self) {}
    void RaiseInitialized() override {
        if (mSelf != nullptr) mSelf->reset();
    }

  private:
    std::shared_ptr<CMSpectral>* mSelf;
};

TEST_F(ConcurrentCurves, AnOverrideThatRaisesNothingLeavesTheCurveFree) {
    for (const bool freesItself : {false, true}) {
        SCOPED_TRACE(freesItself ? "frees its curve" : "does nothing");
        std::shared_ptr<CMSpectral> curve;
        curve = std::make_shared<SilentCurve>(freesItself ? &curve : nullptr);
        const std::weak_ptr<CMSpectral> alive = curve;
        int announced = 0;
        curve->SetInitializedHandler([&announced] { ++announced; });
        const Watchdog watchdog(freesItself ? "an override freeing its curve" : "freeing after an override");
        CMSpectral::RunPendingCalculations();
        std::thread([curve = std::move(curve)]() mutable { curve.reset(); }).join();
        EXPECT_TRUE(alive.expired());
        EXPECT_EQ(announced, 0);
    }
}

// Initialize() again and again while curves are built, converted and calculated on other threads:
// the tables never change their values, so every result is the one computed beforehand.
TEST_F(ConcurrentCurves, InitializeIsSafeWhileCalculationsRun) {
    const Watchdog watchdog("a builder");
    constexpr int kBuilders = 2;
    constexpr int kCurvesEach = 3000;
    std::vector<std::vector<double>> expected;
    for (int i = 0; i < 9; ++i) expected.push_back(Curve(Level(i))->ToLab().GetCoordinates());
    CMSpectral::RunPendingCalculations();

    std::atomic<bool> stop{false};
    std::thread initializer([&] {
        while (!stop.load()) CMSpectral::Initialize();
    });
    std::vector<CMSpectralList> built(kBuilders);
    std::vector<int> wrong(kBuilders, 0);
    std::atomic<int> running{kBuilders};
    std::vector<std::thread> builders;
    for (int b = 0; b < kBuilders; ++b) {
        builders.emplace_back([&, b] {
            for (int i = 0; i < kCurvesEach; ++i) {
                built[b].push_back(Curve(Level(i)));
                if (built[b].back()->ToLab().GetCoordinates() != expected[i % 9]) ++wrong[b];
            }
            --running;
        });
    }
    RunLoopUntil(running, builders);
    stop = true;
    initializer.join();
    CMSpectral::RunPendingCalculations();
    for (int b = 0; b < kBuilders; ++b) {
        EXPECT_EQ(wrong[b], 0);
        for (size_t i = 0; i < built[b].size(); ++i) {
            ASSERT_NE(built[b][i]->LABValue(), nullptr);
            EXPECT_EQ(built[b][i]->LABValue()->GetCoordinates(), expected[i % 9]);
            EXPECT_TRUE(built[b][i]->Initialized());
        }
    }
}

// Several threads build curves, give them handlers (some owning other queued curves), replace
// them, free curves at once or keep them and free another thread's curves later, all while the
// main thread runs the calculations from its event loop. A handler set on another thread may come
// too late for the event, which is raised once; but when Initialized() still reads false after
// the handler is set, the event comes.
TEST_F(ConcurrentCurves, CurvesBuiltFreedAndGivenHandlersOnSeveralThreads) {
    const Watchdog watchdog("a worker");
    constexpr int kWorkers = 4;
    constexpr int kRounds = 1500;
    struct Kept {
        std::shared_ptr<CMSpectral> curve;
        int level = 0;
        // The handler was set while the curve read not Initialized().
        bool eventDue = false;
        std::shared_ptr<std::atomic<int>> announced = std::make_shared<std::atomic<int>>(0);
    };
    std::vector<std::vector<double>> expected;
    for (int i = 0; i < 9; ++i) expected.push_back(Curve(Level(i))->ToLab().GetCoordinates());
    std::vector<std::vector<Kept>> kept(kWorkers);
    std::atomic<int> building{kWorkers}, freeing{kWorkers};
    std::atomic<int> unfinished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                auto curve = Curve(Level(i));
                switch (i % 4) {
                    case 0:
                        break;
                    case 1:
                    case 3: {
                        Kept entry{curve, i % 9};
                        const auto announced = entry.announced;
                        if (i % 4 == 1) {
                            curve->SetInitializedHandler(
                                [announced, owned = Curve(Level(i + 1))] { ++*announced; });
                        } else {
                            curve->SetInitializedHandler([announced] { ++*announced; });
                        }
                        entry.eventDue = !curve->Initialized();
                        kept[w].push_back(std::move(entry));
                        break;
                    }
                    case 2:
                        curve->SetInitializedHandler([owned = Curve(Level(i + 1))] {});
                        curve->SetInitializedHandler([owned = Curve(Level(i + 2))] {});
                        break;
                }
            }
            --building;
            // Then the curves another worker kept: each freed once it is calculated, while the
            // main thread may still be raising its event.
            WaitUntil([&] { return building.load() == 0; });
            for (Kept& entry : kept[(w + 1) % kWorkers]) {
                if (unfinished.load() == 0 && !WaitUntil([&] { return entry.curve->Initialized(); }))
                    ++unfinished;
                const auto lab = entry.curve->LABValue();
                if (lab == nullptr || lab->GetCoordinates() != expected[entry.level]) ++unfinished;
                entry.curve.reset();
            }
            --freeing;
        });
    }
    RunLoopUntil(freeing, workers);
    EXPECT_EQ(unfinished.load(), 0);
    int due = 0;
    for (const auto& entries : kept) {
        for (const Kept& entry : entries) {
            EXPECT_LE(entry.announced->load(), 1);
            if (!entry.eventDue) continue;
            ++due;
            EXPECT_EQ(entry.announced->load(), 1);
        }
    }
    // The curves are built faster than the main loop calculates them, so most events are due.
    EXPECT_GT(due, 0);
}

}  // namespace
