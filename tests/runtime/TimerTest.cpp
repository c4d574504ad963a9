/*
 * Tests rt::Timer against the main event loop. Each test builds timers from an action, a period in
 * milliseconds and a mode, then drives EventLoop::Main() through Process or
 * rt::test::ProcessUntil. It then checks when and how often the actions ran. Times are checked
 * only as lower bounds, so a busy machine can make a test slow but not fail it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "runtime/EventLoop.h"

namespace {

using rt::EventLoop;
using rt::Timer;
using rt::test::Clock;
using rt::test::SecondsSince;

// Every wait in these tests goes through the main loop, so actions run only inside these calls or
// inside ProcessUntil.
void Process(int ms) { EventLoop::Main().ProcessEvents(ms); }

TEST(TimerTest, SingleFiresOnceAfterItsPeriodThenSwitchesOff) {
    std::vector<double> firedAt;
    const auto start = Clock::now();
    Timer timer([&] { firedAt.push_back(SecondsSince(start)); }, 50, Timer::Mode::Single);
    EXPECT_TRUE(timer.Enabled());
    // After 25 ms of a 50 ms period nothing should have fired. The loop checks only that a
    // recorded firing is not early, so a late one still passes.
    Process(25);
    for (double at : firedAt) EXPECT_GE(at, 0.05) << "fired before its period";
    // By now 25 + 60 = 85 ms have passed, beyond the 50 ms period, so exactly one firing is
    // expected.
    Process(60);
    ASSERT_EQ(firedAt.size(), 1u);
    EXPECT_GE(firedAt[0], 0.05);
    EXPECT_EQ(timer.GetMode(), Timer::Mode::Off);
    // A further 100 ms shows that a Single timer, once it has switched itself off, does not rearm.
    Process(100);
    EXPECT_EQ(firedAt.size(), 1u);
}

// A busy machine can only make a timer late, never early: the figures are the gaps between firings
// and between a restart and the next firing, which must reach the period, and nothing may fire
// once a timer is off.
TEST(TimerTest, RepeatingFiresEveryPeriodUntilSwitchedOff) {
    std::vector<Clock::time_point> firedAt;
    Timer timer([&] { firedAt.push_back(Clock::now()); }, 20, Timer::Mode::Multiple);
    const auto started = Clock::now();
    // Waiting on a count rather than a fixed time means a slow machine only lengthens the test.
    // Five firings give four gaps to check.
    ASSERT_TRUE(rt::test::ProcessUntil([&] { return firedAt.size() >= 5; }));
    EXPECT_GE(firedAt[0] - started, std::chrono::milliseconds(20));
    for (size_t i = 1; i < firedAt.size(); ++i)
        EXPECT_GE(firedAt[i] - firedAt[i - 1], std::chrono::milliseconds(20)) << "firing " << i;
    EXPECT_EQ(timer.GetMode(), Timer::Mode::Multiple);
    timer.SetMode(Timer::Mode::Off);
    const size_t before = firedAt.size();
    Process(60);
    EXPECT_EQ(firedAt.size(), before);
}

TEST(TimerTest, OffTimerNeverFires) {
    int fired = 0;
    // Neither a timer constructed Off nor a default-constructed one with an action and a 1 ms
    // period may fire.
    Timer constructedOff([&] { ++fired; }, 1, Timer::Mode::Off);
    Timer byDefault;
    byDefault.SetAction([&] { ++fired; });
    byDefault.SetPeriod(1);
    EXPECT_FALSE(byDefault.Enabled());
    Process(50);
    EXPECT_EQ(fired, 0);
}

TEST(TimerTest, SwitchingOnOrResettingRestartsThePeriod) {
    for (bool useReset : {false, true}) {
        std::vector<Clock::time_point> firedAt;
        Timer timer([&] { firedAt.push_back(Clock::now()); }, 100, Timer::Mode::Multiple);
        // With a 100 ms period, the timer is 60 ms into its first period here.
        Process(60);
        // Left alone, the timer would fire about 40 ms from here.
        const auto restarted = Clock::now();
        if (useReset) {
            timer.Reset();
        } else {
            timer.SetMode(Timer::Mode::Multiple);
        }
        const size_t before = firedAt.size();
        ASSERT_TRUE(rt::test::ProcessUntil([&] { return firedAt.size() > before; }));
        // The gap is measured from the restart, so a firing on the old schedule, about 40 ms
        // later, fails this check.
        EXPECT_GE(firedAt[before] - restarted, std::chrono::milliseconds(100))
            << (useReset ? "Reset" : "SetMode");
    }
}

TEST(TimerTest, ActionMayRestartStopOrRewireItsOwnTimer) {
    int singleRuns = 0;
    Timer single;
    single.SetPeriod(5);
    single.SetAction([&] {
        ++singleRuns;
        // The action rearms the timer on its first two runs but not its third, so it runs three
        // times and ends Off.
        if (singleRuns < 3) single.SetMode(Timer::Mode::Single);
    });
    single.SetMode(Timer::Mode::Single);

    int stopRuns = 0;
    Timer stopping;
    stopping.SetPeriod(5);
    stopping.SetAction([&] {
        ++stopRuns;
        // Switching off from inside a Multiple timer's action must stop it after one run.
        stopping.SetMode(Timer::Mode::Off);
    });
    stopping.SetMode(Timer::Mode::Multiple);

    std::vector<char> rewired;
    Timer rewiring;
    rewiring.SetPeriod(5);
    rewiring.SetAction([&] {
        rewired.push_back('a');
        // The new action applies only from the next firing, so 'a' appears once and first.
        rewiring.SetAction([&] { rewired.push_back('b'); });
    });
    rewiring.SetMode(Timer::Mode::Multiple);

    Process(150);
    rewiring.SetMode(Timer::Mode::Off);
    EXPECT_EQ(singleRuns, 3);
    EXPECT_EQ(single.GetMode(), Timer::Mode::Off);
    EXPECT_EQ(stopRuns, 1);
    ASSERT_GE(rewired.size(), 2u);
    EXPECT_EQ(rewired[0], 'a');
    EXPECT_EQ(std::count(rewired.begin(), rewired.end(), 'a'), 1);
}

TEST(TimerTest, NeverFiredInsideItsOwnActionButOthersAre) {
    int depth = 0;
    int deepest = 0;
    int othersInside = 0;
    int otherFired = 0;
    Timer other([&] { ++otherFired; }, 5, Timer::Mode::Multiple);
    Timer busy(
        [&] {
            ++depth;
            deepest = std::max(deepest, depth);
            const int before = otherFired;
            // Nested processing must not re-enter this action, so deepest stays 1, while the other
            // timer still fires.
            Process(60);
            othersInside += otherFired - before;
            --depth;
        },
        1, Timer::Mode::Multiple);
    const double cpuBefore = rt::test::ThreadCpuSeconds();
    Process(150);
    // Thread CPU time over 150 ms of processing; the check allows at most half of that.
    const double cpu = rt::test::ThreadCpuSeconds() - cpuBefore;
    busy.SetMode(Timer::Mode::Off);
    EXPECT_EQ(deepest, 1);
    EXPECT_GT(othersInside, 0) << "other timers must run inside the nested processing";
    // The busy timer is overdue the whole time it runs; waiting must not turn into spinning.
    EXPECT_LT(cpu, 0.075);
}

TEST(TimerTest, DestroyedTimerNeverFiresEvenFromItsOwnAction) {
    int fired = 0;
    auto gone = std::make_unique<Timer>([&] { ++fired; }, 5, Timer::Mode::Multiple);
    // The timer is destroyed before any processing, so its action must never run.
    gone.reset();
    std::unique_ptr<Timer> self;
    int selfRuns = 0;
    self = std::make_unique<Timer>(
        [&] {
            ++selfRuns;
            // Destroying the timer from its own action must end it, leaving selfRuns at 1 over 60
            // ms.
            self.reset();
        },
        5, Timer::Mode::Multiple);
    Process(60);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(selfRuns, 1);
}

TEST(TimerTest, NegativePeriodCountsAsZero) {
    // The constructor and SetPeriod both turn a negative period into 0, and a positive one is kept
    // as given.
    Timer constructed([] {}, -20, Timer::Mode::Off);
    EXPECT_EQ(constructed.Period(), 0);
    Timer set;
    set.SetPeriod(-1);
    EXPECT_EQ(set.Period(), 0);
    set.SetPeriod(250);
    EXPECT_EQ(set.Period(), 250);
}

}  // namespace
