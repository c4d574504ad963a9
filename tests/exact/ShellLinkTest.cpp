// The members of the link through a child process, each driven directly against a scripted
// child process and a scripted standard input.

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <stdexcept>

#include "exact_helper/ShellLink.h"
#include "runtime/SystemLog.h"
#include "tests/exact/FakeDevice.h"

namespace {

using Messages = std::vector<std::string>;

// Scripted child process. ReadAll hands out one queued chunk per call and an empty string once the
// queue is empty. Poll and Close are counted so a test can check each handler polls once and
// closes once. Close also clears running, so a later check of IsRunning sees the child as gone.
class FakeShell : public exact::ShellProcess {
  public:
    std::deque<std::string> output;  // one entry per ReadAll
    bool running = true;
    // When set, SetDataAvailableHandler throws before recording anything, so dataHandlerSet keeps
    // its starting true and shows that the detach never took place.
    bool detachFails = false;
    // Both flags start true and record whether the last handler given was non-empty, so false
    // means a handler was cleared.
    bool dataHandlerSet = true;
    bool completedHandlerSet = true;
    int polls = 0;
    int closes = 0;

    void SetDataAvailableHandler(Handler handler) override {
        if (detachFails) throw std::runtime_error("cannot detach");
        dataHandlerSet = static_cast<bool>(handler);
    }
    void SetCompletedHandler(Handler handler) override { completedHandlerSet = static_cast<bool>(handler); }
    std::string ReadAll() override {
        if (output.empty()) return {};
        std::string text = std::move(output.front());
        output.pop_front();
        return text;
    }
    void Poll() override { ++polls; }
    bool IsRunning() const override { return running; }
    void Close() override {
        ++closes;
        running = false;
    }
};

// Scripted standard input whose ReadWaitingLine never blocks: it gives nullopt when nothing waits.
// AtEnd is true only once the input has ended and no line is left, so queued lines are still read
// after the end. reads counts every call, including calls that find nothing.
class FakeInput : public exact::LineInput {
  public:
    std::deque<std::string> waiting;
    bool ended = false;
    int reads = 0;

    std::optional<std::string> ReadWaitingLine() override {
        ++reads;
        if (waiting.empty()) return std::nullopt;
        std::string line = std::move(waiting.front());
        waiting.pop_front();
        return line;
    }
    bool AtEnd() const override { return ended && waiting.empty(); }
};

class ShellDevice : public FakeDevice {
  public:
    using exact::XRiteDevice::CheckShellBuffer;
    using exact::XRiteDevice::DoStandardOutWrite;

    Messages dispatched;
    Messages events;
    FakeInput input;
    // Runs before a dispatched line is recorded, as a command that processes events would.
    std::function<void(const std::string&)> onDispatch;

    // No deferred open: these tests run the event loop, and no socket belongs in them.
    void Constructor() override {}
    // Every line the device dispatches is appended to dispatched, and the hook may run the output
    // handler again from inside a dispatch.
    void ProcessCommands(const std::string& line) override {
        dispatched.push_back(line);
        if (onDispatch) onDispatch(line);
    }
    // Points the poll timer's reads at the scripted input instead of a real descriptor.
    exact::LineInput& ShellStandardInput() override { return input; }
    // Event_DeviceConnect is not public, so this wrapper lets a test raise it.
    void RaiseDeviceConnect(bool connected) { Event_DeviceConnect(connected); }

  protected:
    // Records the event as text so a test can compare the whole sequence of reports.
    void Event_HelperConnect(bool connected) override {
        events.push_back(std::string("HelperConnect ") + (connected ? "True" : "False"));
    }
    void Event_CleanupDone() override { events.push_back("CleanupDone"); }
};

// Members are built in declaration order, so app exists before the device is created. The log sink
// lambda captures this, and TearDown replaces it with an empty sink so later logging never writes
// into a destroyed fixture.
struct ShellLinkTest : ::testing::Test {
    exact::App app{0};
    std::shared_ptr<ShellDevice> device = exact::XRiteDevice::Create<ShellDevice>();
    FakeShell shell;
    Messages logged;

    void SetUp() override {
        rt::SetSystemLogSink([this](rt::LogLevel, std::string_view text) { logged.emplace_back(text); });
    }
    void TearDown() override { rt::SetSystemLogSink({}); }
};

// Each step queues one chunk and runs the handler once. "ScanMode" waits until " 1\n" completes
// it. From "  A\r\nB\n\n C \nD" the lines are trimmed, the empty line is dropped and "D" is held
// until the next line end. A line of blanks alone dispatches nothing.
TEST_F(ShellLinkTest, ChildOutputIsDispatchedLineByLineOnceEachLineIsWhole) {
    struct Step {
        std::string output;
        Messages dispatched;
        size_t notes;  // "Splitting commands" entries in the system log
    };
    const Step steps[] = {
        {"ScanMode", {}, 0},  // the start of a line waits for the rest of it
        {" 1\n", {"ScanMode 1"}, 0},
        {"  A\r\nB\n\n C \nD", {"A", "B", "C"}, 4},
        {"", {}, 0},
        {"\n\n", {"D"}, 0},
        {" \t\n", {}, 0},
    };
    for (const auto& step : steps) {
        device->dispatched.clear();
        logged.clear();
        shell.output.push_back(step.output);
        // Snapshot taken before the call, so each run of the handler must poll exactly once, even
        // when it reads nothing.
        const int polls = shell.polls;
        device->HelperDataAvailableHandler(shell);
        EXPECT_EQ(device->dispatched, step.dispatched) << step.output;
        EXPECT_EQ(logged, Messages(step.notes, "Splitting commands")) << step.output;
        EXPECT_EQ(shell.polls, polls + 1);
    }
}

// Dispatching "First" runs the handler again from inside. That nested run reads "ond\nThird\n",
// joins it to the held "Sec" and dispatches "Second" and "Third". The outer run must then find
// nothing left, so each line appears exactly once.
TEST_F(ShellLinkTest, ANestedRunOfTheOutputHandlerDispatchesEachLineOnce) {
    shell.output = {"First\nSec", "ond\nThird\n"};
    device->onDispatch = [&](const std::string& line) {
        if (line == "First") device->HelperDataAvailableHandler(shell);
    };
    device->HelperDataAvailableHandler(shell);
    EXPECT_EQ(device->dispatched, (Messages{"First", "Second", "Third"}));
}

// Runs once with a detach that succeeds and once with one that throws. Either way the completed
// handler is cleared, the child is closed once and a single HelperConnect False is reported. The
// data handler stays set only when its detach threw.
TEST_F(ShellLinkTest, EndOfTheChildClosesItAndReportsTheLinkGone) {
    for (bool detachFails : {false, true}) {
        FakeShell ended;
        ended.detachFails = detachFails;
        // Marks the link connected first, so every iteration ends the helper from a connected
        // state.
        device->mHelperConnected(true);
        device->events.clear();
        device->HelperQuitHandler(ended);
        EXPECT_EQ(ended.dataHandlerSet, detachFails);
        EXPECT_FALSE(ended.completedHandlerSet);
        EXPECT_EQ(ended.closes, 1);
        EXPECT_FALSE(device->HelperConnected());
        EXPECT_EQ(device->events, Messages{"HelperConnect False"});
    }
}

// A piece that does not start with "<VXBS>" followed by a blank is returned unchanged. Otherwise
// the marker and one blank are dropped and the rest is added to ShellBuffer. The joined text is
// returned trimmed once it holds "<VXBE>", and whatever follows that marker is kept. So "two" plus
// " three " gives "two three".
TEST_F(ShellLinkTest, BlocksAreJoinedAndWhatFollowsTheEndMarkerIsKept) {
    const std::pair<std::string, std::string> pieces[] = {
        {"plain text", "plain text"},
        {"<VXBS>no blank", "<VXBS>no blank"},
        {"<VXBS> Scan", ""},
        {"<VXBS> Data [1, 2] <VX", ""},
        {"<VXBS> BE>", "ScanData [1, 2]"},  // the end marker itself arrived
                                            // in two pieces
        {"<VXBS> one <VXBE>two", "one"},
        {"<VXBS>  three <VXBE>", "two three"},
        {"<VXBS>  <VXBE>", ""},
    };
    for (const auto& [piece, result] : pieces) EXPECT_EQ(device->CheckShellBuffer(piece), result) << piece;
    EXPECT_EQ(device->ShellBuffer, "");
}

// Each write ends with " <vx|vx>" and a line end, and a terminator already inside the text is
// removed, so "a <vx|vx> b" becomes "a  b".
TEST_F(ShellLinkTest, StandardOutputLinesCarryTheTerminator) {
    testing::internal::CaptureStdout();
    device->DoStandardOutWrite("ScanStatus 1");
    device->DoStandardOutWrite("a <vx|vx> b");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ScanStatus 1 <vx|vx>\na  b <vx|vx>\n");
}

// The timer is one shared object with a 500 ms period and starts disabled. One action takes every
// waiting line, trims it, skips empty lines and splits "A\nB" into two commands. It leaves the
// timer disabled.
TEST_F(ShellLinkTest, PollTimerHandlesTheWaitingLinesAndReturns) {
    auto& timer = device->PollTimer();
    EXPECT_EQ(&timer, &device->PollTimer());
    EXPECT_EQ(timer.Period(), 500);
    EXPECT_FALSE(timer.Enabled());

    device->input.waiting = {" ScanMode 1 ", "", "A\nB", "Quit"};
    device->PollTimerAction(timer);
    EXPECT_EQ(device->dispatched, (Messages{"ScanMode 1", "A", "B", "Quit"}));
    EXPECT_EQ(logged, (Messages(2, "Separated commands ********")));
    EXPECT_FALSE(timer.Enabled());

    // Nothing waiting, and an ended input: one look, no wait, no spin.
    for (bool ended : {false, true}) {
        device->input.ended = ended;
        device->input.reads = 0;
        device->PollTimerAction(timer);
        // An ended input is not read at all. An open input with nothing waiting gets exactly one
        // read that returns nothing.
        EXPECT_EQ(device->input.reads, ended ? 0 : 1);
    }

    // Once the helper is quitting, lines are left alone and the timer runs once more.
    app.QuitApp = true;
    device->input.ended = false;
    device->input.waiting = {"ScanMode 2"};
    device->PollTimerAction(timer);
    EXPECT_EQ(device->dispatched.size(), 4u);
    EXPECT_EQ(timer.GetMode(), rt::Timer::Mode::Single);
}

// The test never enables the timer in any other way, so the line that reaches ProcessCommands
// shows that setting the period and mode made the timer fire within the 50 ms of event processing.
TEST_F(ShellLinkTest, PollTimerRunsItsActionWhenSwitchedOn) {
    device->input.waiting = {"ScanMode 3"};
    auto& timer = device->PollTimer();
    timer.SetPeriod(1);
    timer.SetMode(rt::Timer::Mode::Single);
    app.ProcessEvents(50);
    EXPECT_EQ(device->dispatched, Messages{"ScanMode 3"});
}

// The cancel timer is one shared object with a 2000 ms period and starts disabled. Each run of its
// handler reports CleanupDone, even with nothing open. A running child is closed, and because
// Close clears running, the second run closes nothing.
TEST_F(ShellLinkTest, CancelTimerClosesWhatIsOpenThenReportsCleanupDone) {
    auto& timer = device->CancelTimer();
    EXPECT_EQ(&timer, &device->CancelTimer());
    EXPECT_EQ(timer.Period(), 2000);
    EXPECT_FALSE(timer.Enabled());

    device->CancelTimerHandler(timer);  // neither a socket nor a child process
    EXPECT_FALSE(device->HasSocket());
    auto child = std::make_shared<FakeShell>();
    device->eXactShell = child;
    device->CancelTimerHandler(timer);
    device->CancelTimerHandler(timer);  // no longer running: not closed again
    EXPECT_EQ(child->closes, 1);
    EXPECT_EQ(device->events, (Messages{"CleanupDone", "CleanupDone", "CleanupDone"}));
}

// DeviceConnect is a plain callback: without one, raising the event does nothing. With one, each
// value is passed on in order, and the helper connection and child process stay untouched.
TEST_F(ShellLinkTest, DeviceConnectIsPassedOnToTheClassesOwnEvent) {
    device->RaiseDeviceConnect(true);  // without a handler: nothing
    std::vector<bool> passed;
    device->DeviceConnect = [&](bool connected) { passed.push_back(connected); };
    device->RaiseDeviceConnect(true);
    device->RaiseDeviceConnect(false);
    EXPECT_EQ(passed, (std::vector<bool>{true, false}));
    EXPECT_FALSE(device->HelperConnected());
    EXPECT_EQ(device->eXactShell, nullptr);
}

// Reads a pipe without waiting. Half a line stays buffered, and an empty line comes back as "".
// AtEnd stays false while the writing end is open. Once it closes, the unfinished "last" is given
// as a line and AtEnd turns true.
TEST(DescriptorLineInput, TakesOnlyWhatHasArrivedAndNeverWaits) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    exact::DescriptorLineInput input(fds[0]);
    EXPECT_EQ(input.ReadWaitingLine(), std::nullopt);  // nothing yet: no wait
    const std::string first = "first\nsec";
    ASSERT_EQ(::write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    EXPECT_EQ(input.ReadWaitingLine(), "first");
    EXPECT_EQ(input.ReadWaitingLine(), std::nullopt);  // half a line waits
    const std::string rest = "ond\n\nlast";
    ASSERT_EQ(::write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    EXPECT_EQ(input.ReadWaitingLine(), "second");
    EXPECT_EQ(input.ReadWaitingLine(), "");
    EXPECT_FALSE(input.AtEnd());
    EXPECT_EQ(input.ReadWaitingLine(), std::nullopt);
    ::close(fds[1]);
    EXPECT_EQ(input.ReadWaitingLine(), "last");  // the last line needs no line end
    EXPECT_TRUE(input.AtEnd());
    EXPECT_EQ(input.ReadWaitingLine(), std::nullopt);
    ::close(fds[0]);
}

}  // namespace
