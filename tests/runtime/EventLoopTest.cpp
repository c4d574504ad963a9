/*
 * Checks the main EventLoop: how ProcessEvents spends its budget, the order deferred calls run in,
 * fairness to timers, reentrancy, cross-thread Post, error handling and descriptor watches. Every
 * test shares the one loop from EventLoop::Main, so the fixture collects each escaping error's
 * message and clears the handler afterwards. ProcessEvents(ms) runs ready work and keeps waiting
 * until the budget has passed, while a budget of 0 runs what is ready once and returns.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"

namespace {

using rt::EventLoop;
using rt::Timer;
using rt::test::Clock;
using rt::test::SecondsSince;

class EventLoopTest : public ::testing::Test {
  protected:
    // A reference to the process-wide loop, so anything a test leaves queued stays visible to
    // later tests.
    EventLoop& loop = EventLoop::Main();
    std::vector<std::string> errors;

    void SetUp() override {
        // The handler captures this, which is why TearDown has to remove it before the fixture is
        // destroyed.
        loop.SetErrorHandler(
            [this](std::exception_ptr e) { errors.push_back(rt::ToRuntimeException(e).Message); });
    }
    void TearDown() override {
        loop.SetErrorHandler({});
        // Runs whatever is still ready, with no handler installed, so that leftover work does not
        // spill into the next test.
        loop.ProcessEvents(0);
    }
};

TEST_F(EventLoopTest, WaitsOutItsWholeBudgetWhateverItProcesses) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Created Off, the timer is only armed by the fourth case, so it fires 30 ms into a 100 ms
    // budget.
    Timer timer([] {}, 30, Timer::Mode::Off);
    const Case cases[] = {
        {"idle", [] {}},
        {"deferred call", [&] { loop.CallLater([] {}); }},
        {"post", [&] { loop.Post([] {}); }},
        {"timer in the middle", [&] { timer.SetMode(Timer::Mode::Single); }},
        {"deferred call that re-queues once", [&] { loop.CallLater([&] { loop.CallLater([] {}); }); }},
    };
    for (const auto& c : cases) {
        c.arrange();
        const auto start = Clock::now();
        loop.ProcessEvents(100);
        // A 100 ms budget must take at least 0.1 seconds, even when the work finishes early.
        EXPECT_GE(SecondsSince(start), 0.1) << c.name;
    }
}

// What it costs is measured by BM_DeferredCall (bench/runtime); here a thousand rounds pass the
// deadline if any of them waits as little as 10 ms, whatever the load.
TEST_F(EventLoopTest, ZeroBudgetRunsReadyWorkOnceWithoutWaiting) {
    int ran = 0;
    const auto start = Clock::now();
    for (int round = 1; round <= 1000; ++round) {
        loop.CallLater([&] { ++ran; });
        loop.ProcessEvents(0);
        // A budget of 0 must already have run the call queued just before it.
        ASSERT_EQ(ran, round);
    }
    // 1000 rounds would take 10 seconds if each waited 10 ms.
    EXPECT_LT(SecondsSince(start), 10.0);
}

TEST_F(EventLoopTest, WaitingSpendsNoProcessorTime) {
    // A pending timer that cannot fire within the 300 ms; using under 0.05 s of this thread's
    // processor time shows the loop blocks instead of polling for the timer.
    Timer distant([] {}, 10000, Timer::Mode::Multiple);
    const double cpuBefore = rt::test::ThreadCpuSeconds();
    loop.ProcessEvents(300);
    EXPECT_LT(rt::test::ThreadCpuSeconds() - cpuBefore, 0.05);
}

TEST_F(EventLoopTest, DeferredCallsRunAtTheNextProcessingInOrder) {
    std::vector<int> order;
    for (int i = 1; i <= 3; ++i) loop.CallLater([&order, i] { order.push_back(i); });
    // CallLater only queues; nothing runs before ProcessEvents.
    EXPECT_TRUE(order.empty()) << "a deferred call ran synchronously";
    loop.ProcessEvents(0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventLoopTest, CallQueuedByADeferredCallWaitsForTheNextRound) {
    std::vector<std::string> order;
    loop.CallLater([&] {
        order.push_back("a");
        // "c" is queued during the round, so it runs only in the second ProcessEvents(0), after
        // "b".
        loop.CallLater([&] { order.push_back("c"); });
        EXPECT_EQ(order, (std::vector<std::string>{"a"})) << "queued call ran inside the one that queued it";
    });
    loop.CallLater([&] { order.push_back("b"); });
    loop.ProcessEvents(0);
    loop.ProcessEvents(0);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(EventLoopTest, SelfRequeueingCallDoesNotStarveTimers) {
    bool keepGoing = true;
    // The call holds itself by reference and queues itself again each round, so the queue never
    // empties while keepGoing is set.
    std::function<void()> again = [&] {
        if (keepGoing) loop.CallLater(again);
    };
    loop.CallLater(again);
    int fired = 0;
    Timer timer([&] { ++fired; }, 10, Timer::Mode::Multiple);
    // With a 10 ms timer and a 100 ms budget, at least three firings show that timers still get
    // their turn between the rounds of deferred calls.
    loop.ProcessEvents(100);
    keepGoing = false;
    // Runs the last queued copy, which now stops re-queuing itself.
    loop.ProcessEvents(0);
    EXPECT_GE(fired, 3);
}

TEST_F(EventLoopTest, ProcessEventsIsReentrant) {
    std::vector<std::pair<std::string, int>> seen;
    loop.CallLater([&] {
        // Depth counts nested ProcessEvents calls: 1 in the outer call, 2 for "inner", which runs
        // in the nested processing that "outer" starts.
        seen.emplace_back("outer", loop.Depth());
        loop.ProcessEvents(20);
        seen.emplace_back("outer done", loop.Depth());
    });
    loop.CallLater([&] { seen.emplace_back("inner", loop.Depth()); });
    EXPECT_EQ(loop.Depth(), 0);
    loop.ProcessEvents(0);
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, int>>{{"outer", 1}, {"inner", 2}, {"outer done", 1}}));
    EXPECT_EQ(loop.Depth(), 0);
}

TEST_F(EventLoopTest, PostFromAnotherThreadWakesTheWaitingLoop) {
    std::atomic<bool> ranOnMain{false};
    Clock::time_point posted{};
    Clock::time_point ran{};
    const auto mainThread = std::this_thread::get_id();
    std::thread poster([&] {
        // The poster waits 50 ms so that the main thread is already waiting when the post arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        posted = Clock::now();
        loop.Post([&] {
            ran = Clock::now();
            ranOnMain = std::this_thread::get_id() == mainThread;
        });
    });
    const auto start = Clock::now();
    loop.ProcessEvents(1500);
    poster.join();
    ASSERT_TRUE(ranOnMain);
    // Not woken, the loop would have waited out its budget before running the post.
    EXPECT_LT(ran, start + std::chrono::milliseconds(1500)) << "the post did not wake the loop";
    EXPECT_GE(ran, posted);
}

TEST_F(EventLoopTest, PostsFromManyThreadsEachRunOnceOnTheMainThread) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 2000;
    const auto mainThread = std::this_thread::get_id();
    // 4 threads times 2000 posts gives 8000 slots, each of which must be counted exactly once.
    std::vector<int> counts(kThreads * kPosts, 0);
    int offMain = 0;
    int total = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                loop.Post([&, index = t * kPosts + i] {
                    ++counts[index];
                    // Plain ints are enough because every post runs on the main thread, which
                    // offMain confirms.
                    ++total;
                    if (std::this_thread::get_id() != mainThread) ++offMain;
                });
            }
        });
    }
    EXPECT_TRUE(rt::test::ProcessUntil([&] { return total == kThreads * kPosts; }));
    for (auto& p : posters) p.join();
    // Extra processing after the join would expose any post that ran twice.
    loop.ProcessEvents(20);
    EXPECT_EQ(offMain, 0);
    for (int c : counts) ASSERT_EQ(c, 1);
}

TEST_F(EventLoopTest, ErrorsEscapingWorkReachTheHandlerAndTheLoopGoesOn) {
    int timerRuns = 0;
    Timer failing(
        [&] {
            ++timerRuns;
            throw std::runtime_error("timer failed");
        },
        5, Timer::Mode::Multiple);
    loop.CallLater([] { throw rt::NilObjectException("deferred failed"); });
    bool laterRan = false;
    loop.CallLater([&] { laterRan = true; });
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    const int watch = loop.Watch(fds[0], POLLIN, [&](short) {
        // The watch removes itself before throwing; otherwise the pipe, which stays readable,
        // would report it every round.
        loop.Unwatch(watch);
        throw std::runtime_error("watch failed");
    });
    // Bounded by runs, not by time, so a loaded machine cannot make the timer look stopped.
    for (int round = 0; round < 200 && timerRuns < 3; ++round) loop.ProcessEvents(10);
    failing.SetMode(Timer::Mode::Off);
    ::close(fds[0]);
    ::close(fds[1]);

    EXPECT_TRUE(laterRan);
    EXPECT_GE(timerRuns, 3) << "a repeating timer stopped after its action failed";
    auto count = [&](const std::string& m) { return std::count(errors.begin(), errors.end(), m); };
    EXPECT_EQ(count("deferred failed"), 1);
    EXPECT_EQ(count("watch failed"), 1);
    // A repeating timer whose action throws keeps firing, and each failure is reported once.
    EXPECT_EQ(count("timer failed"), timerRuns);
}

TEST_F(EventLoopTest, LoopGoesOnWithoutHandlerOrWithAFailingOne) {
    for (bool failingHandler : {false, true}) {
        if (failingHandler) {
            // The first pass runs with no handler, the second with one that throws; in both the
            // next queued call must still run.
            loop.SetErrorHandler([](std::exception_ptr) { throw std::runtime_error("handler failed"); });
        } else {
            loop.SetErrorHandler({});
        }
        bool after = false;
        loop.CallLater([] { throw std::runtime_error("lost"); });
        loop.CallLater([&] { after = true; });
        loop.ProcessEvents(0);
        EXPECT_TRUE(after) << (failingHandler ? "failing handler" : "no handler");
    }
}

TEST_F(EventLoopTest, WatchRunsFromEventProcessingWhileItsEventsAreWanted) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int calls = 0;
    short lastEvents = 0;
    const int watch = loop.Watch(fds[0], POLLIN, [&](short revents) {
        ++calls;
        lastEvents = revents;
        char c;
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
    });
    loop.ProcessEvents(10);
    EXPECT_EQ(calls, 0) << "nothing to read yet";
    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    EXPECT_EQ(calls, 0) << "callback ran outside event processing";
    // The write alone does not run the callback; it runs only inside ProcessEvents.
    loop.ProcessEvents(10);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lastEvents & POLLIN);

    // Events 0 pauses the watch without removing it; the unread "b" is then delivered once POLLIN
    // is wanted again.
    loop.SetWatchEvents(watch, 0);
    ASSERT_EQ(::write(fds[1], "b", 1), 1);
    loop.ProcessEvents(10);
    EXPECT_EQ(calls, 1) << "a watch with no events ran";
    loop.SetWatchEvents(watch, POLLIN);
    loop.ProcessEvents(10);
    EXPECT_EQ(calls, 2);

    // After Unwatch no further writes reach the callback.
    loop.Unwatch(watch);
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    loop.ProcessEvents(10);
    EXPECT_EQ(calls, 2) << "an unwatched descriptor ran";
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(EventLoopTest, WatchRemovedByAnEarlierCallbackOfTheSameRoundDoesNotRun) {
    int a[2];
    int b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    int first = -1;
    int second = -1;
    int calls = 0;
    // Whichever runs first removes the other; both descriptors are ready in the same poll.
    first = loop.Watch(a[0], POLLIN, [&](short) {
        ++calls;
        loop.Unwatch(second);
        loop.Unwatch(first);
    });
    second = loop.Watch(b[0], POLLIN, [&](short) {
        ++calls;
        loop.Unwatch(first);
        loop.Unwatch(second);
    });
    ASSERT_EQ(::write(a[1], "a", 1), 1);
    ASSERT_EQ(::write(b[1], "b", 1), 1);
    loop.ProcessEvents(10);
    EXPECT_EQ(calls, 1);
    for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

}  // namespace
