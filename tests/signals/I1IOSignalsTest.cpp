// SIGTERM, SIGINT and SIGHUP end the i1iO helper in order at every stage: a running chart scan or
// patch list stops at its next row or patch and passes its finish (LED off, head home), then the
// device is closed and the library reset, the last line is printed, and the exit status is 0. A
// signal ignored at start stays ignored.

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/Text.h"
#include "tests/i1io/MeasurementSession.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

const std::string kHome = "I1_MoveToHomePosition device=0 -> 0";
const std::string kLedOff = "I1_SetOption device=0 key=\"IndicatorLedKey\" value=\"IndicatorLedOff\" -> 0";
const std::string kClose = "I1_CloseDevice device=0 -> 0";
const std::string kReset = "I1_SetGlobalOption key=\"Reset\" value=\"All\" -> 0";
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
