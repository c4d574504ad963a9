// Commands take effect in the order sent, each to its end; a cancel, a "Quit" or a main
// application that goes away reaches a running chart scan or patch list; chart sizes the library
// cannot take are refused.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/Text.h"
#include "tests/i1io/MeasurementSession.h"
#include "tests/support/E2E.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

// A list of `count` patches along one table row.
std::string PatchList(int count) {
    std::string list = "{";
    for (int i = 0; i < count; ++i) {
        list += (i > 0 ? ", " : "") +
                ("\"p" + std::to_string(i) + "\": {\"X\": " + std::to_string(10 + i) + ", \"Y\": 20}");
    }
    return list + "}";
}

// Sends each packet in a write of its own once the helper has read the one before, so each line
// reaches it alone, while the command before it may still run.
void SendApart(HelperSession& session, const Lines& packets) {
    ASSERT_TRUE(e2e::SendApartRead(session.host, packets));
}

size_t CountPrefix(const Lines& lines, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

const Lines kChartLayout = {"Columns 12",          "TopLeft 10 20", "BottomLeft 10 200",
                            "BottomRight 300 200", "PatchWidth 6",  "PatchHeight 4"};

TEST(Order, LinesInSeparateWritesRunInTheOrderSent) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    // Replies come back in the order of their commands, burst after burst.
    for (int burst = 0; burst < 20; ++burst) {
        SendApart(session, {"Ack\n", "DeviceCount\n", "Ack\n"});
        EXPECT_EQ(session.UntilAck(), Lines{}) << "burst " << burst;
        EXPECT_EQ(session.UntilAck(), Lines{"DeviceCount 1"}) << "burst " << burst;
    }
    // A setting sent before a scan is the one the scan uses.
    Prepare(session, Concat({{"RequiresM0 True", "Rows 2"}, kChartLayout}));
    SendApart(session, {"Rows 3\n", "ScanChart True\n", "Ack\n"});
    const Lines chart = session.UntilAck();
    EXPECT_TRUE(InOrder(Cut(chart), {"ProgressMax 3", "RowData 3", "ScanComplete True False"}));
    // Many lines in one write keep their order.
    std::string packet;
    Lines expected;
    for (int i = 0; i < 300; ++i) {
        packet += "TopLeft " + std::to_string(i) + " 20\n";
        expected.push_back("Log Top left point set to " + std::to_string(i) + "/20");
    }
    session.host.SendRaw(packet + "Ack\n");
    EXPECT_EQ(session.UntilAck(), expected);
    QuitSession(session);
}

// The calibration waits for the instrument; the requirement sent with it and the list sent while it
// waits take effect after it, in order.
TEST(Order, PatchListSentDuringACalibrationSeesTheRequirementSentBeforeIt) {
    HelperSession session;
    StartAndConnect(session, R"({"devices": [{"calibration": {"timeLeft": "0", "afterCalibrate": "1800"}}],
                                 "delays": {"calibrateMs": 200, "measureMs": 0, "moveMs": 0, "rowMs": 0}})");
    session.host.SendRaw("Calibrate True\nRequiresM0 True\n");
    const std::optional<Lines> started = session.host.MessagesUntil("CalibrationStart", 10s);
    ASSERT_TRUE(started.has_value());
    session.host.SendRaw(ScanRZT(PatchList(2)) + "\nAck\n");
    const Lines messages = Concat({*started, session.UntilAck()});
    EXPECT_TRUE(InOrder(messages, {"CalibrationStart", "Calibrate True", "ProgressMax 2", "BeginSpot 0",
                                   "BeginSpot 1", "ScanComplete True False"}))
        << ::testing::PrintToString(Cut(messages));
    EXPECT_EQ(Find(messages, "Log No Illumination requirement set. Cancelling scan"), std::string::npos);
    QuitSession(session);
}

TEST(Cancel, ReachesAPatchListAtItsNextPatchAndTheLinesAfterItStillRun) {
    HelperSession session;
    StartAndConnect(
        session, QuickTable({}, R"("delays": {"calibrateMs": 0, "measureMs": 50, "moveMs": 0, "rowMs": 0})"));
    Quietly(session, {"RequiresM0 True"});
    session.host.Send(ScanRZT(PatchList(200)));
    ASSERT_TRUE(session.host.MessagesUntil("BeginSpot 2", 10s));
    session.host.SendRaw("CancelScan True\nDeviceCount\nAck\n");
    const Lines messages = Cut(session.UntilAck());
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(Lines(messages.end() - 2, messages.end()), (Lines{"ScanComplete False True", "DeviceCount 1"}));
    // The patch in hand is finished; at most one more had begun when the cancel arrived.
    EXPECT_LE(CountPrefix(messages, "BeginSpot"), 2u);
    QuitSession(session);
    EXPECT_LE(session.JournalOf("I1_TriggerMeasurement").size(), 5u);
}

// Two scans sent one behind the other and one cancel while the first runs: the cancel ends the
// first, and having done its work there it reaches no later scan.
TEST(Cancel, OneCancelReachesOneScan) {
    struct Case {
        const char* name;
        std::string second;
        std::string secondStart;  // its first message of the scan itself
    };
    const std::vector<Case> cases = {
        {"two chart scans", "ScanChart True", "BeginRow 0"},
        {"a chart scan and a patch list", ScanRZT(PatchList(2)), "BeginSpot 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartAndConnect(
            session,
            QuickTable({}, R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 50})"));
        Prepare(session, Concat({{"RequiresM0 True", "RememberPositions True"}, kChartLayout}));
        session.host.SendRaw("Rows 100\nScanChart True\nRows 2\n" + c.second + "\n");
        ASSERT_TRUE(session.host.MessagesUntil("BeginRow 0", 10s));
        session.host.SendRaw("CancelScan True\nAck\n");
        const Lines messages = Cut(session.UntilAck());
        const size_t first = Find(messages, "ScanComplete False True");
        ASSERT_NE(first, std::string::npos) << ::testing::PrintToString(messages);
        EXPECT_NE(Find(messages, c.secondStart, first), std::string::npos)
            << ::testing::PrintToString(messages);
        EXPECT_EQ(messages.back(), "ScanComplete True False");
        QuitSession(session);
    }
}

// Cancel lines waiting when a scan looks at them take effect as they would run in order: a
// "CancelScan False" behind a "CancelScan True" takes it back.
TEST(Cancel, WaitingCancelLinesActAsTheyWouldRunInOrder) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    Prepare(session, Concat({{"RequiresM0 True", "Rows 2", "RememberPositions True"}, kChartLayout}));
    session.host.SendRaw("ScanChart True\nCancelScan True\nCancelScan False\nAck\n");
    const Lines messages = Cut(session.UntilAck());
    EXPECT_TRUE(InOrder(messages, {"RowData 1", "RowData 2", "ScanComplete True False"}))
        << ::testing::PrintToString(messages);
    session.host.SendRaw("ScanChart True\nCancelScan False\nCancelScan True\nAck\n");
    EXPECT_TRUE(InOrder(Cut(session.UntilAck()), {"ScanComplete False True"}));
    // The look-ahead reads a line as the dispatcher will: letter case, blanks and tabs at the ends,
    // line ends inside deleted, single blanks between the words.
    struct Spelling {
        std::string line;
        bool cancels;
    };
    const std::vector<Spelling> spellings = {
        {"cancelscan TRUE", true},   {"CancelScan \tTrue\t", true}, {"Cancel\rScan Tr\rue", true},
        {"CancelScan  True", false}, {"CancelScan True x", true},   {"CancelScanTrue", false},
        {"CancelScan Truex", false}, {"CancelScan", false},
    };
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(::testing::PrintToString(spelling.line));
        session.host.SendRaw("ScanChart True\n" + spelling.line + "\nAck\n");
        EXPECT_TRUE(InOrder(Cut(session.UntilAck()),
                            {spelling.cancels ? "ScanComplete False True" : "ScanComplete True False"}));
    }
    QuitSession(session);
}

TEST(Cancel, QuitDuringAChartScanEndsItAtTheNextRowThenTheHelperInOrder) {
    HelperSession session;
    StartAndConnect(
        session,
        QuickTable({}, R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 300})"));
    Prepare(session, Concat({{"RequiresM0 True", "Rows 5"}, kChartLayout}));
    session.host.Send("ScanChart True");
    ASSERT_TRUE(session.host.MessagesUntil("BeginRow 0", 10s));
    session.host.Send("Quit");
    const auto messages = session.host.MessagesUntil("ScanComplete", 10s);
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->back(), "ScanComplete False True");
    EXPECT_EQ(CountPrefix(*messages, "BeginRow"), 1u);
    EXPECT_EQ(session.Exit(), 0);
    EXPECT_TRUE(InOrder(session.Journal(), {"BeginRow device=0 row=1 -> 2110"}));
    // Both closes of the quit sequence keep their lines; the second makes no library call.
    const Lines out = session.Stdout();
    EXPECT_TRUE(InOrder(out, {"i1IO closed", "library reset", "i1IO closed", "library reset",
                              "i1IOHelper Process terminating"}));
    EXPECT_EQ(session.JournalOf("I1_CloseDevice").size(), 1u);
}

// The main application closes its end while the scan runs: the next message cannot be written.
// The scan ends at its next row or patch, after the library call it is in has returned; the
// finish puts the table at rest, and only then is the device closed. A release build then ends;
// a development build reads on from standard input and ends with it.
TEST(Cancel, AMainApplicationGoneStopsTheScanAtTheNextRowOrPatch) {
    struct Case {
        const char* name;
        std::string delays;
        Lines setup;
        std::string command;
        std::string started;
        std::string neverCalled;  // the start of a journal line that must not be there
        std::string scanCall;     // the start of the journal line of the scan's last library call
        std::string binary;
    };
    const std::string slowRows = R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 300})";
    const std::string slowPatches =
        R"("delays": {"calibrateMs": 0, "measureMs": 300, "moveMs": 0, "rowMs": 0})";
    const Lines chart = Concat({{"RequiresM0 True", "Rows 5"}, kChartLayout});
    std::vector<Case> cases;
    for (const std::string& binary : {ReleaseBinary(), DevelopmentBinary()}) {
        cases.push_back({"chart scan", slowRows, chart, "ScanChart True", "BeginRow 0",
                         "BeginRow device=0 row=1 -> 0", "I1_ScanChart ", binary});
        cases.push_back({"patch list",
                         slowPatches,
                         {"RequiresM0 True"},
                         ScanRZT(PatchList(50)),
                         "BeginSpot 0",
                         "I1_SetPosition device=0 point=11,20",
                         "I1_GetSpectrum ",
                         binary});
    }
    for (const Case& c : cases) {
        const bool development = c.binary == DevelopmentBinary();
        SCOPED_TRACE(std::string(c.name) + (development ? ", development build" : ""));
        HelperSession session;
        StartAndConnect(session, QuickTable({}, c.delays), c.binary);
        Prepare(session, c.setup);
        session.host.Send(c.command);
        ASSERT_TRUE(session.host.MessagesUntil(c.started, 10s));
        session.host.CloseConnection();
        if (development) {
            ASSERT_TRUE(session.host.Helper().WaitForStdoutLine("Fallback to console input", 10s));
            session.host.Helper().WriteStdin("DeviceCount\n");
            session.host.Helper().CloseStdin();
        }
        EXPECT_EQ(session.Exit(10s), 0);
        const Lines journal = session.Journal();
        // The row or patch in hand may end early, as its messages cannot be sent; none follows.
        for (const std::string& line : journal) EXPECT_NE(line.rfind(c.neverCalled, 0), 0u) << line;
        size_t scanCall = std::string::npos;
        for (size_t i = 0; i < journal.size(); ++i) {
            if (journal[i].rfind(c.scanCall, 0) == 0) scanCall = i;
        }
        EXPECT_NE(scanCall, std::string::npos);
        if (scanCall == std::string::npos) continue;
        const Lines afterScan(journal.begin() + static_cast<long>(scanCall) + 1, journal.end());
        EXPECT_TRUE(InOrder(afterScan,
                            {"I1_MoveToHomePosition device=0 -> 0",
                             "I1_SetOption device=0 key=\"IndicatorLedKey\" value=\"IndicatorLedOff\" -> 0",
                             "I1_CloseDevice device=0 -> 0"}));
        EXPECT_EQ(session.JournalOf("I1_CloseDevice"), Lines{"I1_CloseDevice device=0 -> 0"});
        const Lines out = session.Stdout();
        EXPECT_TRUE(InOrder(out, {"i1IOIPCHelper Socket write retry error", "ScanComplete False True",
                                  "i1IO closed", "i1IOHelper Process terminating"}));
        if (development) {
            EXPECT_TRUE(InOrder(out, {"i1IO closed", "DeviceCount 1"}));
        }
    }
}

TEST(ChartScan, SizesBeyondTheLibrarysRangeAreRefused) {
    struct Case {
        std::string rows;
        std::string columns;
    };
    const std::vector<Case> cases = {{"4294967297", "12"}, {"2", "4294967308"}, {"-2147483649", "12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows + " x " + c.columns);
        HelperSession session;
        StartAndConnect(session, QuickTable());
        Prepare(session,
                Concat({{"RequiresM0 True"}, kChartLayout, {"Rows " + c.rows, "Columns " + c.columns}}));
        EXPECT_EQ(session.Command("ScanChart True"),
                  (Lines{"Log Chart of " + c.rows + " rows and " + c.columns +
                             " columns is beyond the table's range. Cancelling scan",
                         "ScanComplete False False"}));
        QuitSession(session);
        EXPECT_EQ(session.JournalOf("I1_ScanChart"), Lines{});
    }
}

}  // namespace
}  // namespace i1io_e2e
