// SIGTERM, SIGINT and SIGHUP end the i1iO helper in order at every stage: a running chart scan or
// patch list stops at its next row or patch and passes its finish (LED off, head home), the lines
// still waiting are dropped, then the device is closed and the library reset, the last line is
// printed, and the exit status is 0. Neither a main application that keeps sending or reads
// nothing nor a standard output that nobody reads holds that end up for more than a second. A
// signal ignored at start stays ignored.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/Text.h"
#include "tests/i1io/MeasurementSession.h"
#include "tests/signals/UnreadPipe.h"
#include "tests/support/E2E.h"
#include "tests/support/SilentPeer.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

const std::string kHome = "I1_MoveToHomePosition device=0 -> 0";
const std::string kLedOff = "I1_SetOption device=0 key=\"IndicatorLedKey\" value=\"IndicatorLedOff\" -> 0";
const std::string kClose = "I1_CloseDevice device=0 -> 0";
const std::string kReset = "I1_SetGlobalOption key=\"Reset\" value=\"All\" -> 0";
const std::string kHoldOff = "I1_SetOption device=0 key=\"I1T_HoldPosition\" value=\"0\" -> 0";
const std::string kLastLine = "i1IOHelper Process terminating";

struct Signal {
    const char* name;
    int number;
};

void PrintTo(const Signal& s, std::ostream* os) { *os << s.name; }

const auto kSignals = testing::Values(Signal{"Term", SIGTERM}, Signal{"Int", SIGINT}, Signal{"Hup", SIGHUP});

// The journal from the last line that starts with `call` on; all of it when there is none.
Lines From(const Lines& journal, const std::string& call) {
    size_t at = 0;
    for (size_t i = 0; i < journal.size(); ++i) {
        if (journal[i].rfind(call, 0) == 0) at = i;
    }
    return Lines(journal.begin() + static_cast<long>(at), journal.end());
}

size_t CountOf(const Lines& lines, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.starts_with(prefix) ? 1 : 0;
    return count;
}

// The device closed once, then the library reset, and the helper's last line and status.
void ExpectOrderlyEnd(HelperSession& session, const Lines& journal) {
    EXPECT_TRUE(InOrder(journal, {kClose, kReset}));
    EXPECT_EQ(session.JournalOf("I1_CloseDevice"), Lines{kClose});
    const Lines out = session.Stdout();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), kLastLine);
}

// A patch list of `count` patches along one table row, as its Base64 command.
std::string PatchListCommand(int count) {
    std::string list = "{";
    for (int i = 0; i < count; ++i) {
        list += (i > 0 ? ", " : "") +
                ("\"p" + std::to_string(i) + "\": {\"X\": " + std::to_string(10 + i) + ", \"Y\": 20}");
    }
    return "ScanRZT " + rt::Base64Encode(list + "}");
}

// A long operation that a signal reaches while it runs.
struct Operation {
    const char* name;
    std::string delays;
    Lines setup;
    std::string command;
    std::string started;   // the message after which the signal is sent
    std::string lastCall;  // the start of the journal line of the operation's last library call
};

void PrintTo(const Operation& o, std::ostream* os) { *os << o.name; }

const Operation kOperations[] = {
    {"ChartScan",
     R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 300})",
     {"RequiresM0 True", "Rows 5", "Columns 12", "TopLeft 10 20", "BottomLeft 10 200", "BottomRight 300 200",
      "PatchWidth 6", "PatchHeight 4"},
     "ScanChart True",
     "BeginRow 0",
     "I1_ScanChart "},
    {"PatchList",
     R"("delays": {"calibrateMs": 0, "measureMs": 300, "moveMs": 0, "rowMs": 0})",
     {"RequiresM0 True"},
     PatchListCommand(50),
     "BeginSpot 0",
     "I1_GetSpectrum "},
};

class SignalDuringOperation : public testing::TestWithParam<std::tuple<Operation, Signal>> {};

TEST_P(SignalDuringOperation, StopsItAtTheNextRowOrPatchThenEndsTheHelperInOrder) {
    const auto& [operation, signal] = GetParam();
    HelperSession session;
    StartAndConnect(session, QuickTable({}, operation.delays));
    Prepare(session, operation.setup);
    session.host.Send(operation.command);
    ASSERT_TRUE(session.host.MessagesUntil(operation.started, 10s));
    session.host.Helper().Signal(signal.number);
    const auto messages = session.host.MessagesUntil("ScanComplete", 10s);
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->back(), "ScanComplete False True");
    // The row or patch in hand is finished; the next one is cancelled as it begins at the latest.
    EXPECT_LE(CountOf(*messages, "BeginRow") + CountOf(*messages, "BeginSpot"), 1u);
    EXPECT_EQ(session.Exit(10s), 0);
    // The finish leaves the table at rest, then the device is closed and the library reset.
    const Lines afterScan = From(session.Journal(), operation.lastCall);
    EXPECT_TRUE(InOrder(afterScan, {kHome, kLedOff, kClose, kReset})) << testing::PrintToString(afterScan);
    ExpectOrderlyEnd(session, afterScan);
}

INSTANTIATE_TEST_SUITE_P(Termination, SignalDuringOperation,
                         testing::Combine(testing::ValuesIn(kOperations), kSignals), [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A chart of five rows whose rows take a while, so that lines sent behind it wait.
const std::string kSlowRows = R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 300})";
const Lines kChart = {
    "RequiresM0 True",     "Rows 5",       "Columns 12",   "TopLeft 10 20", "BottomLeft 10 200",
    "BottomRight 300 200", "PatchWidth 6", "PatchHeight 4"};

// After the chart call what a signal leaves: the finish (head home, hold off, LED off), then the
// close and the library reset.
const Lines kChartEnd = {kHome, kHoldOff, kLedOff, kClose, kReset};

// Every call behind the chart call but the reads of the last error that its report makes (the
// cancelled chart answers error 12).
Lines AfterChartCall(const Lines& journal) {
    Lines after = From(journal, "I1_ScanChart ");
    if (!after.empty() && after.front().starts_with("I1_ScanChart ")) after.erase(after.begin());
    std::erase_if(after, [](const std::string& call) {
        return call.starts_with("I1_GetGlobalOption key=\"LastError");
    });
    return after;
}

// A chart that a signal ended: its cancelled end and its finish are the last the main
// application hears; the table is left at rest, then the device closed, and nothing else reaches
// the instrument.
void ExpectChartEndedAtRest(HelperSession& session) {
    ASSERT_TRUE(session.host.WaitForClose(10s));
    EXPECT_EQ(Cut(From(session.host.Transcript(), "ScanComplete")), ChartFinish("ScanComplete False True"));
    EXPECT_EQ(AfterChartCall(session.Journal()), kChartEnd);
}

using Clock = std::chrono::steady_clock;

// Lines that wait behind a running chart when the signal comes. None of them runs, and the helper
// ends within a second or two.
struct Waiting {
    const char* name;
    Lines lines;
};

void PrintTo(const Waiting& w, std::ostream* os) { *os << w.name; }

class SignalWithLinesWaiting : public testing::TestWithParam<Waiting> {};

TEST_P(SignalWithLinesWaiting, DropsThemAndEndsAtOnce) {
    HelperSession session;
    StartAndConnect(session, QuickTable({}, kSlowRows));
    Prepare(session, kChart);
    session.host.SendRaw("ScanChart True\n" + rt::Join(GetParam().lines, "\n") + "\n");
    ASSERT_TRUE(session.host.MessagesUntil("BeginRow 0", 10s));
    const auto signalled = Clock::now();
    session.host.Helper().Signal(SIGTERM);
    EXPECT_EQ(session.Exit(10s), 0);
    EXPECT_LT(Clock::now() - signalled, 2s);
    ExpectChartEndedAtRest(session);
}

INSTANTIATE_TEST_SUITE_P(Termination, SignalWithLinesWaiting,
                         testing::Values(Waiting{"Position", {"Position 55 66"}},
                                         Waiting{"PatchList", {PatchListCommand(3)}},
                                         Waiting{"Calibrate", {"Calibrate False"}},
                                         Waiting{"ThousandLines", Lines(1000, "DeviceCount")}),
                         [](const auto& info) { return info.param.name; });

// The library's calibration call cannot be cut short: a calibration that the signal reaches runs
// to its end and is answered, but the head then stays where it calibrated instead of going to
// wait for a next measurement: none follows.
TEST(I1IOSignalDuringACalibration, EndsItWithoutMovingTheHead) {
    HelperSession session;
    StartAndConnect(
        session,
        QuickTable({}, R"("delays": {"calibrateMs": 300, "measureMs": 0, "moveMs": 0, "rowMs": 0})"));
    session.host.Send("Calibrate False");
    ASSERT_TRUE(session.host.MessagesUntil("CalibrationStart", 10s));
    session.host.Helper().Signal(SIGTERM);
    EXPECT_EQ(session.Exit(10s), 0);
    ASSERT_TRUE(session.host.WaitForClose(10s));
    EXPECT_EQ(From(session.host.Transcript(), "Calibrate "), Lines{"Calibrate True"});
    // The simulator's own line for the event it fired is no call of the helper.
    Lines journal = From(session.Journal(), "I1_Calibrate ");
    std::erase_if(journal, [](const std::string& line) { return line.starts_with("Event "); });
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(Lines(journal.begin() + 1, journal.end()), (Lines{kHoldOff, kClose, kReset}));
}

// A scan that the signal reaches in the calibration before its first patch or row: the
// calibration runs to its end, then nothing new is begun on the instrument. A patch list ends at
// its first patch, unmeasured; a chart is not begun at all (no gap set, no chart call). Both leave
// the table at rest, and neither gives a device event that comes meanwhile its turn (event 1
// would read the table).
struct ScanInCalibration {
    const char* name;
    Lines setup;
    std::string command;
    Lines messages;  // from "CalibrationStart" on
};

void PrintTo(const ScanInCalibration& s, std::ostream* os) { *os << s.name; }

class SignalDuringAScansCalibration : public testing::TestWithParam<ScanInCalibration> {};

TEST_P(SignalDuringAScansCalibration, BeginsNothingAfterItAndLeavesTheTableAtRest) {
    const ScanInCalibration& scan = GetParam();
    HelperSession session;
    StartAndConnect(session,
                    QuickTable(R"("calibration": {"timeLeft": "0", "afterCalibrate": "1800"})",
                               R"("delays": {"calibrateMs": 300, "measureMs": 0, "moveMs": 0, "rowMs": 0},
                                  "events": [{"code": 1, "afterCall": "I1_Calibrate"}])"));
    Prepare(session, scan.setup);
    session.host.Send(scan.command);
    ASSERT_TRUE(session.host.MessagesUntil("CalibrationStart", 10s));
    session.host.Helper().Signal(SIGTERM);
    EXPECT_EQ(session.Exit(10s), 0);
    ASSERT_TRUE(session.host.WaitForClose(10s));
    EXPECT_EQ(From(session.host.Transcript(), "CalibrationStart"), scan.messages);
    // The simulator's own line for the event it fired is no call of the helper.
    Lines journal = From(session.Journal(), "I1_Calibrate ");
    std::erase_if(journal, [](const std::string& line) { return line.starts_with("Event "); });
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(Lines(journal.begin() + 1, journal.end()),
              (Lines{kHoldOff, kHome, kHoldOff, kLedOff, kClose, kReset}));
}

INSTANTIATE_TEST_SUITE_P(
    Termination, SignalDuringAScansCalibration,
    testing::Values(ScanInCalibration{"PatchList",
                                      {"RequiresM0 True"},
                                      PatchListCommand(3),
                                      {"CalibrationStart", "Log Enabled precision calibration",
                                       "ProgressMax 3", "ScanComplete False True"}},
                    ScanInCalibration{"ChartScan",
                                      kChart,
                                      "ScanChart True",
                                      {"CalibrationStart", "Log Enabled precision calibration",
                                       "Log  calibrated successfully", "ScanComplete False True"}}),
    [](const auto& info) { return info.param.name; });

// A main application that keeps sending cannot hold the end up: the lines behind the signal are
// never taken, and the helper ends while they still come.
TEST(I1IOSignalWithAPeerThatKeepsSending, EndsAtOnce) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    hostlink::Host& host = session.host;
    hostlink::ChildProcess& helper = host.Helper();
    size_t replies = 0;
    host.SetMessageListener(
        [&replies](const std::string& message) { replies += message == "DeviceCount 1"; });
    std::optional<Clock::time_point> signalled;
    const auto giveUp = Clock::now() + 5s;
    // A line every 5 ms, the replies read as they come; the signal once the first has come.
    while (helper.Running() && Clock::now() < giveUp) {
        try {
            host.SendRaw("DeviceCount\n");
        } catch (const std::exception&) {
            break;  // the helper has gone
        }
        host.ProcessInput();
        if (!signalled && replies > 0) {
            signalled = Clock::now();
            helper.Signal(SIGTERM);
        }
        pollfd exited{helper.ExitFd(), POLLIN, 0};
        ::poll(&exited, 1, 5);
    }
    ASSERT_TRUE(signalled);
    EXPECT_EQ(session.Exit(10s), 0);
    EXPECT_LT(Clock::now() - *signalled, 2s);
    ExpectOrderlyEnd(session, From(session.Journal(), "I1_OpenDevice "));
}

// A main application that reads nothing, with a long reply waiting for it: the helper waits for
// it no longer than for a standard output that nobody reads, and ends.
TEST(I1IOSignalWithAPeerThatReadsNothing, EndsWithinTwoSeconds) {
    HelperSession session(false);
    e2e::SilentPeer peer(session.host.Folder(), "SenvolaI1IO", rt::Framing::Line);
    // More than the socket holds, so the reply waits in the helper for the peer.
    const std::string modes(size_t{2} << 20, 'm');
    session.Start({"Tryi1IO"}, QuickTable(R"("options": {"AvailableMeasurementModes": ")" + modes + "\"}"));
    ASSERT_TRUE(peer.Accept(10s));
    ASSERT_TRUE(peer.Send("Connect 0"));
    ASSERT_TRUE(peer.ReadUntil("Connect True", 10s));
    ASSERT_TRUE(peer.Send("SupportedModes"));
    // The second read of the modes hands them over; the reply goes out right behind it.
    const std::string read = "I1_GetOption device=0 key=\"AvailableMeasurementModes\"";
    ASSERT_TRUE(e2e::WaitForLines(
        session.journalPath,
        [&read](const Lines& journal) {
            return std::count_if(journal.begin(), journal.end(),
                                 [&read](const std::string& call) { return call.starts_with(read); }) >= 2;
        },
        10s));
    const auto signalled = Clock::now();
    session.host.Helper().Signal(SIGTERM);
    EXPECT_EQ(session.Exit(10s), 0);
    EXPECT_LT(Clock::now() - signalled, 2s);
    ExpectOrderlyEnd(session, From(session.Journal(), "I1_OpenDevice "));
}

// A standard output that nobody reads, filled while a chart runs: the helper stalls in its next
// line, deep inside the table library's row call. A signal bounds that wait, the chart ends at its
// next row, the table is left at rest and the helper ends.
TEST(I1IOSignalWithAStandardOutputThatNobodyReads, EndsWithinTwoSeconds) {
    HelperSession session;
    e2e::UnreadPipe output(session.host.Folder());
    const e2e::Launch launch = e2e::WithRedirections(output.Redirection(), ReleaseBinary(), {"Tryi1IO"});
    // Rows short beside the bound, so the row in hand adds little to the end, and many, so the
    // chart outlasts the filling of the pipe.
    session.Start(
        launch.args,
        QuickTable({}, R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 100})"),
        launch.program);
    ASSERT_TRUE(session.host.WaitForConnection(10s));
    ASSERT_EQ(session.host.NextMessage(10s), "SocketConnected");
    ASSERT_EQ(session.Command("Connect 0"), Lines{"Connect True"});
    Prepare(session, kChart);
    Prepare(session, {"Rows 20"});
    session.host.Send("ScanChart True");
    ASSERT_TRUE(session.host.MessagesUntil("BeginRow 0", 10s));
    output.Fill();
    const auto signalled = Clock::now();
    session.host.Helper().Signal(SIGTERM);
    EXPECT_EQ(session.Exit(10s), 0);
    EXPECT_LT(Clock::now() - signalled, 2s);
    ExpectChartEndedAtRest(session);
}

// "Quit" bounds the way out the same way: closing the device prints lines that a standard output
// nobody reads would hold for good.
TEST(I1IOQuitWithAStandardOutputThatNobodyReads, EndsWithinTwoSeconds) {
    HelperSession session;
    e2e::UnreadPipe output(session.host.Folder());
    const e2e::Launch launch = e2e::WithRedirections(output.Redirection(), ReleaseBinary(), {"Tryi1IO"});
    session.Start(launch.args, QuickTable(), launch.program);
    ASSERT_TRUE(session.host.WaitForConnection(10s));
    ASSERT_EQ(session.host.NextMessage(10s), "SocketConnected");
    ASSERT_EQ(session.Command("Connect 0"), Lines{"Connect True"});
    // The helper is idle once it has printed its last message, and can read the "Quit".
    ASSERT_TRUE(output.ReadUntil("i1IOIPCHelper  wrote to socket Ack\n", 10s));
    output.Fill();
    const auto quit = Clock::now();
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(10s), 0);
    EXPECT_LT(Clock::now() - quit, 2s);
    EXPECT_TRUE(InOrder(From(session.Journal(), "I1_OpenDevice "), {kClose, kReset}));
}

// Lines longer than a standard output that nobody reads holds, written while the way out begins
// or after it began: a chart row of 40 patches under M0, M1 and M2, and the echo of a "Log" of
// 200 KB. Neither holds the end up for longer than the bound; the row's table is left at rest.
struct LongLine {
    const char* name;
    Lines setup;
    std::string sent;     // sent at once
    std::string awaited;  // the message whose echo on standard output is the long line
    bool signalled;       // SIGTERM once it has come; else the "Quit" sent before it ends the helper
    void (*ended)(HelperSession&);
};

void PrintTo(const LongLine& l, std::ostream* os) { *os << l.name; }

// A number beyond any range: the refusal names it as received.
const std::string kLongPatchWidth = "PatchWidth 1" + std::string(200'000, '0') + "\n";

void ExpectDeviceClosed(HelperSession& session) {
    const Lines journal = session.Journal();
    EXPECT_TRUE(InOrder(From(journal, "I1_OpenDevice "), {kClose, kReset}));
    EXPECT_EQ(session.JournalOf("I1_CloseDevice"), Lines{kClose});
}

const LongLine kLongLines[] = {
    {"ChartRowSignalled",
     {"RequiresM0 True", "RequiresM1 True", "RequiresM2 True", "Rows 40", "Columns 40", "TopLeft 10 20",
      "BottomLeft 10 240", "BottomRight 330 240", "PatchWidth 6", "PatchHeight 4"},
     "ScanChart True\n",
     "RowData",
     true,
     ExpectChartEndedAtRest},
    {"LogSignalled", {}, kLongPatchWidth, "Log PatchWidth", true, ExpectDeviceClosed},
    {"LogAfterQuit", {}, "Quit\n" + kLongPatchWidth, "Log PatchWidth", false, ExpectDeviceClosed},
};

class I1IOLineLongerThanAnUnreadStandardOutput
    : public testing::TestWithParam<std::tuple<LongLine, e2e::PipeKind>> {};

TEST_P(I1IOLineLongerThanAnUnreadStandardOutput, EndsTheHelperWithinTwoSeconds) {
    const auto& [line, kind] = GetParam();
    HelperSession session;
    e2e::UnreadPipe output(session.host.Folder(), kind);
    const e2e::Launch launch = e2e::WithRedirections(output.Redirection(), ReleaseBinary(), {"Tryi1IO"});
    session.Start(launch.args, QuickTable(), launch.program);
    ASSERT_TRUE(session.host.WaitForConnection(10s));
    ASSERT_EQ(session.host.NextMessage(10s), "SocketConnected");
    ASSERT_EQ(session.Command("Connect 0"), Lines{"Connect True"});
    Prepare(session, line.setup);
    auto wayOut = Clock::now();
    session.host.SendRaw(line.sent);
    const auto messages = session.host.MessagesUntil(line.awaited, 10s);
    ASSERT_TRUE(messages);
    // Its echo cannot fit, even into an empty pipe.
    ASSERT_GT(messages->back().size(), output.Capacity());
    if (line.signalled) {
        wayOut = Clock::now();
        session.host.Helper().Signal(SIGTERM);
    }
    EXPECT_EQ(session.Exit(10s), 0);
    EXPECT_LT(Clock::now() - wayOut, 2s);
    line.ended(session);
}

INSTANTIATE_TEST_SUITE_P(Termination, I1IOLineLongerThanAnUnreadStandardOutput,
                         testing::Combine(testing::ValuesIn(kLongLines),
                                          testing::Values(e2e::PipeKind::Anonymous, e2e::PipeKind::Named)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    testing::PrintToString(std::get<1>(info.param));
                         });

class I1IOSignals : public testing::TestWithParam<Signal> {};

TEST_P(I1IOSignals, EndAConnectedIdleHelperInOrder) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    session.host.Helper().Signal(GetParam().number);
    EXPECT_EQ(session.Exit(10s), 0);
    ExpectOrderlyEnd(session, From(session.Journal(), "I1_OpenDevice "));
    // The main application hears nothing more; the link just ends.
    EXPECT_TRUE(session.host.WaitForClose(10s));
}

// After a socket error the development build takes its commands from standard input; a signal
// ends it there as the end of standard input does.
TEST_P(I1IOSignals, EndTheDevelopmentBuildReadingStandardInput) {
    HelperSession session(false);
    session.Start({}, QuickTable(), DevelopmentBinary());
    auto& helper = session.host.Helper();
    ASSERT_TRUE(helper.WaitForStdoutLine("Fallback to console input", 10s));
    helper.WriteStdin("Connect 0\n");
    ASSERT_TRUE(helper.WaitForStdoutLine("Connect True", 10s));
    helper.Signal(GetParam().number);
    EXPECT_EQ(session.Exit(10s), 0);
    ExpectOrderlyEnd(session, From(session.Journal(), "I1_OpenDevice "));
}

INSTANTIATE_TEST_SUITE_P(Termination, I1IOSignals, kSignals,
                         [](const auto& info) { return info.param.name; });

// Under nohup SIGHUP stays ignored: the helper serves on, and SIGTERM still ends it in order.
TEST(I1IOIgnoredSignals, StayIgnoredAndTheOthersStillEndTheHelper) {
    HelperSession session;
    session.Start({std::to_string(SIGHUP), ReleaseBinary(), "Tryi1IO"}, QuickTable(), IGNORING_LAUNCHER);
    ASSERT_TRUE(session.host.WaitForConnection(10s));
    ASSERT_EQ(session.host.NextMessage(10s), "SocketConnected");
    ASSERT_EQ(session.Command("Connect 0"), Lines{"Connect True"});
    session.host.Helper().Signal(SIGHUP);
    // The second command is read in a later pass of the main loop than the first: a helper that
    // took the signal would have ended at the top of the pass after the first.
    EXPECT_EQ(session.Command("DeviceCount"), Lines{"DeviceCount 1"});
    EXPECT_EQ(session.Command("DeviceCount"), Lines{"DeviceCount 1"});
    session.host.Helper().Signal(SIGTERM);
    EXPECT_EQ(session.Exit(10s), 0);
    ExpectOrderlyEnd(session, From(session.Journal(), "I1_OpenDevice "));
}

}  // namespace
}  // namespace i1io_e2e
