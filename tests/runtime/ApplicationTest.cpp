/*
 * Checks how an Application subclass runs: Main hands the command-line arguments to Event_Run and
 * returns its result as the exit status. Any error that escapes Event_Run, a timer or a deferred
 * call goes to Event_UnhandledException. A run ended by an error gives status 1, even when the
 * report itself throws. The file also checks that Current tracks the one live application, that
 * the build stage given to the constructor is kept, that a write to a pipe with no reader fails
 * instead of ending the process, and that SleepSeconds sleeps only for positive finite times.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "runtime/Application.h"

namespace {

using rt::Application;
using rt::test::Clock;
using rt::test::SecondsSince;

// Test double whose run behaviour and error reporting each test sets through public fields instead
// of subclassing again.
class TestApp : public Application {
  public:
    // The stage passed here is what BuildStage reports later; 3 is only this double's default.
    explicit TestApp(int stage = 3) : Application(stage) {}

    // Returns 0 unless a test replaces it, so Main gives status 0 by default.
    std::function<int64_t(const std::vector<std::string>&)> run = [](const auto&) { return 0; };
    bool failInHandler = false;
    std::vector<rt::RuntimeException> unhandled;

    int64_t Event_Run(const std::vector<std::string>& args) override { return run(args); }
    bool Event_UnhandledException(const rt::RuntimeException& error) override {
        // Every error is recorded before the optional throw, so a report that fails still shows up
        // in unhandled.
        unhandled.push_back(error);
        if (failInHandler) throw std::runtime_error("report failed");
        return false;
    }
};

TEST(ApplicationTest, RunGetsTheArgumentsAndGivesTheExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int64_t result;
        int status;
    };
    // Each case gives the result of run and the status Main must return; -1 comes back unchanged,
    // so the status is not clamped to a positive value.
    const Case cases[] = {
        {{"helper"}, 0, 0},
        {{"helper", "Tryi1IO"}, -1, -1},
        {{"helper", "a b", "", "third"}, 42, 42},
    };
    for (const auto& c : cases) {
        // A fresh application per case keeps the unhandled list from carrying over between cases.
        TestApp app;
        std::vector<std::string> seen;
        app.run = [&](const std::vector<std::string>& args) {
            seen = args;
            return c.result;
        };
        // Builds a C-style argv pointing into c.args, which outlives both Main calls; the
        // const_cast only satisfies the char* signature.
        std::vector<char*> argv;
        for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        // Null-terminated like a real argv; the count passed to Main leaves the terminator out.
        argv.push_back(nullptr);
        EXPECT_EQ(app.Main(static_cast<int>(c.args.size()), argv.data()), c.status);
        EXPECT_EQ(seen, c.args);
        // Cleared so that the vector overload of Main has to fill it again on its own.
        seen.clear();
        EXPECT_EQ(app.Main(c.args), c.status);
        EXPECT_EQ(seen, c.args);
        EXPECT_TRUE(app.unhandled.empty());
    }
}

TEST(ApplicationTest, ErrorLeavingRunIsReportedAndGivesStatusOne) {
    TestApp app;
    app.run = [](const auto&) -> int64_t { throw rt::OutOfBoundsException("index 7"); };
    // The library's own error keeps its number and message through the report, and the run ends
    // with status 1.
    EXPECT_EQ(app.Main({"helper"}), 1);
    ASSERT_EQ(app.unhandled.size(), 1u);
    EXPECT_EQ(app.unhandled[0].ErrorNumber, rt::kOutOfBoundsErrorNumber);
    EXPECT_EQ(app.unhandled[0].Message, "index 7");

    // A standard exception is reported as well, carrying its what() text as the message.
    app.run = [](const auto&) -> int64_t { throw std::runtime_error("plain"); };
    EXPECT_EQ(app.Main({"helper"}), 1);
    ASSERT_EQ(app.unhandled.size(), 2u);
    EXPECT_EQ(app.unhandled[1].Message, "plain");
}

TEST(ApplicationTest, FailingReportStillEndsRunWithStatusOne) {
    TestApp app;
    app.failInHandler = true;
    app.run = [](const auto&) -> int64_t { throw rt::NilObjectException(); };
    // The handler's own exception does not leave Main; the status is still 1.
    EXPECT_EQ(app.Main({"helper"}), 1);
    EXPECT_EQ(app.unhandled.size(), 1u);
}

TEST(ApplicationTest, ErrorsEscapingTimersAndDeferredCallsReachTheUnhandledEvent) {
    TestApp app;
    bool after = false;
    app.run = [&](const auto&) -> int64_t {
        // The 5 ms timer fires during the 40 ms of processing, after the deferred calls that are
        // already queued, so "deferred" is reported before "timer".
        rt::Timer timer([] { throw rt::TypeMismatchException("timer"); }, 5, rt::Timer::Mode::Single);
        rt::EventLoop::Main().CallLater([] { throw std::runtime_error("deferred"); });
        rt::EventLoop::Main().CallLater([&] { after = true; });
        app.ProcessEvents(40);
        return 5;
    };
    // Errors in timers and deferred calls do not end the run: the status is run's 5, and the call
    // queued after the failing one still runs.
    EXPECT_EQ(app.Main({"helper"}), 5);
    EXPECT_TRUE(after);
    ASSERT_EQ(app.unhandled.size(), 2u);
    EXPECT_EQ(app.unhandled[0].Message, "deferred");
    EXPECT_EQ(app.unhandled[1].Message, "timer");
    EXPECT_EQ(app.unhandled[1].ErrorNumber, rt::kTypeMismatchErrorNumber);
}

TEST(ApplicationTest, CurrentIsTheLiveApplicationOnly) {
    // No application exists yet, so Current is null; it is set while app lives and is null again
    // once app is destroyed.
    EXPECT_EQ(Application::Current(), nullptr);
    {
        TestApp app;
        EXPECT_EQ(Application::Current(), &app);
    }
    EXPECT_EQ(Application::Current(), nullptr);
    // An error after the application has gone must not reach its destroyed handler.
    rt::EventLoop::Main().CallLater([] { throw std::runtime_error("late"); });
    // Runs the queued throw with no application alive; the test passes only if this does not
    // crash.
    rt::EventLoop::Main().ProcessEvents(0);
}

TEST(ApplicationTest, BuildStageIsTheOneGiven) {
    // Each temporary TestApp reports the stage it was built with.
    for (int stage : {0, 3}) EXPECT_EQ(TestApp(stage).BuildStage(), stage);
}

TEST(ApplicationTest, VanishedReaderOfAPipeIsAnErrorNotADeath) {
    ::signal(SIGPIPE, SIG_DFL);  // whatever the test runner left behind
    // The test passes only if constructing the application keeps SIGPIPE from ending the process,
    // so that writing to a pipe whose read end is closed fails with EPIPE instead.
    TestApp app;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

// How long a sleep takes beyond its time depends on the machine's load; the deadline catches one
// that sleeps in the wrong unit.
TEST(SleepSecondsTest, SleepsFractionsOfASecond) {
    // The lambda co-owns the result, so the storage stays valid however long the lambda is kept.
    auto slept = std::make_shared<double>(0.0);
    ASSERT_TRUE(rt::test::ReturnsWithin([slept] {
        const auto start = Clock::now();
        rt::SleepSeconds(0.05);
        *slept = SecondsSince(start);
    }));
    // The sleep may run long under load, but never shorter than the 0.05 seconds asked for.
    EXPECT_GE(*slept, 0.05);
}

TEST(SleepSecondsTest, NoSleepForNothingNegativeOrNonFinite) {
    // Zero, both signed zeros, NaN and both infinities must each return at once instead of
    // sleeping or waiting forever.
    const double values[] = {0.0,
                             -1.0,
                             -0.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    // A thousand calls each, so that even a short sleep for any of them passes the deadline.
    for (double v : values) {
        EXPECT_TRUE(rt::test::ReturnsWithin([v] {
            for (int i = 0; i < 1000; ++i) rt::SleepSeconds(v);
        })) << v;
    }
}

}  // namespace
