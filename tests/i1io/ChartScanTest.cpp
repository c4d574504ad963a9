// Calibration and chart scans through the real helper and the simulated table.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/i1io/MeasurementSession.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

// A 2 x 12 chart whose corners give the library the points (7, 22), (7, 198), (303, 198).
const Lines kChart = {"Rows 2", "Columns 12", "TopLeft 10 20", "BottomLeft 10 200", "BottomRight 300 200"};

// Requirements and chart lines come first, then patch width 6 and height 4, each answered with one
// Log line; Preparation expects these same sizes.
void SetUpChart(HelperSession& session, const Lines& requirements, const Lines& chart = kChart) {
    Quietly(session, requirements);
    Prepare(session, chart);
    EXPECT_EQ(session.Command("PatchWidth 6"), Lines{"Log PatchWidth set to 6"});
    EXPECT_EQ(session.Command("PatchHeight 4"), Lines{"Log PatchHeight set to 4"});
}

// The messages of a scan from its calibration check to the library call, for a calibrated device.
Lines Preparation(const std::string& rows) {
    return {"CalibrationExpires 1800",     "Log  Device is calibrated", "Log  set gap size ",
            "ProgressMax " + rows,         "Log PatchWidth: 6",         "Log PatchHeight: 4",
            "Log Point 1: 7/22",           "Log Point 2: 7/198",        "Log Point 3: 303/198",
            "Log i1IOHelper Scan speed: 5"};
}

// "Calibrate True" keeps the head in place and "False" moves it once; a library refusal prints its
// error number as the result; a refused precision option still calibrates; with no device only
// "Calibrate False" comes back and the library is never called.
TEST(Calibration, SucceedsFailsOrDoesNothingWithoutADevice) {
    struct Case {
        const char* name;
        std::string scenario;
        bool connect;
        std::string command;
        Lines messages;
        Lines moves;          // I1_SetPosition lines
        std::string printed;  // the calibration result printed
    };
    const Lines ok = {"CalibrationStart", "Log Enabled precision calibration"};
    const std::vector<Case> cases = {
        {"keeps the head where it is",
         QuickTable(),
         true,
         "Calibrate True",
         Concat({ok, {"Calibrate True"}}),
         {},
         "0"},
        {"moves to the no-prescan position",
         QuickTable(),
         true,
         "Calibrate False",
         Concat({ok, {"Calibrate True"}}),
         {"I1_SetPosition device=0 point=110.2,120 -> 0"},
         "0"},
        {"refused by the library",
         QuickTable({},
                    R"("failures": [{"function": "I1_Calibrate", "error": 4711, "text": "Lamp failed"}])"),
         true,
         "Calibrate False",
         Concat({ok, {"DeviceError 4711 Lamp failed", "CalibrationFailed", "Calibrate False"}}),
         {},
         "4711"},
        {"precision calibration refused",
         QuickTable({}, R"("failures": [{"function": "I1_SetOption", "key": "PrecisionCalibration"}])"),
         true,
         "Calibrate True",
         {"CalibrationStart", "DeviceError 100 Simulated failure of I1_SetOption",
          "Log Precsision calibration enable failed", "Calibrate True"},
         {},
         "0"},
        {"no device connected", QuickTable(), false, "Calibrate True", {"Calibrate False"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        // The last argument decides whether a device is connected before the command.
        StartSession(session, c.scenario, c.connect);
        EXPECT_EQ(session.Command(c.command), c.messages);
        QuitSession(session);
        EXPECT_EQ(session.JournalOf("I1_SetPosition"), c.moves);
        // Calibration reaches the library exactly once with a device and never without.
        EXPECT_EQ(session.JournalOf("I1_Calibrate").size(), c.connect ? 1u : 0u);
        if (!c.connect) continue;
        // The head is held for the length of the calibration, on success and on failure.
        EXPECT_EQ(OptionWrites(session, "I1T_HoldPosition"), (Lines{"1", "0"}));
        // The printed result is the library's error number, "0" on success.
        EXPECT_TRUE(InOrder(session.Stdout(), {"Calibration result: " + c.printed}));
    }
}

// One M0 requirement gives ReflectanceScan; any set with M2 gives DualReflectanceScan, which also
// logs the recognition position. keysOfFirstSample shows the keys asked for sample 0 in another
// order than the members.
TEST(ChartScan, RowsOfEverySetOfConditions) {
    struct Case {
        Lines requirements;
        Lines modeLogs;
        std::string mode;
        Lines members;
        Lines keysOfFirstSample;  // the result index keys selected to read sample 0
    };
    const std::vector<Case> cases = {
        {{"RequiresM0 True"}, {"Log  set DualMode false"}, "ReflectanceScan", {"M0"}, {"M0"}},
        {{"RequiresM0 True", "RequiresM2 True"},
         {"Log  set DualMode true", "Log  set recognition position"},
         "DualReflectanceScan",
         {"M0", "M2"},
         {"M2", "M0"}},
        {{"RequiresM0 True", "RequiresM1 True", "RequiresM2 True"},
         {"Log  set DualMode true", "Log  set recognition position"},
         "DualReflectanceScan",
         {"M0", "M1", "M2"},
         {"M1", "M2", "M0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + std::to_string(c.members.size()));
        HelperSession session;
        StartAndConnect(session, QuickTable());
        SetUpChart(session, c.requirements);
        const Lines messages = session.Command("ScanChart True");
        // Rows are numbered from 0 in BeginRow and EndRow but from 1 in RowData.
        EXPECT_EQ(Cut(messages), Concat({c.modeLogs,
                                         Preparation("2"),
                                         {"BeginRow 0", "EndRow 0", "RowData 1", "BeginRow 1", "EndRow 1",
                                          "RowData 2", "Log  initialized scan"},
                                         ChartFinish("ScanComplete True False")}));
        // Each row: one set per patch, with the members required, each a whole curve of its key.
        std::vector<double> firstValues;
        // Each RowData payload is an array of 12 sets, one per column, with members in requirement
        // order and each curve holding these five keys in this order.
        for (const std::string row : {"RowData 1", "RowData 2"}) {
            const nlohmann::ordered_json sets = PayloadJSON(messages, row);
            ASSERT_TRUE(sets.is_array()) << row;
            ASSERT_EQ(sets.size(), 12u) << row;
            for (const auto& set : sets) {
                Lines members;
                for (const auto& [key, curve] : set.items()) {
                    members.push_back(key);
                    Lines curveKeys;
                    for (const auto& [name, value] : curve.items()) curveKeys.push_back(name);
                    EXPECT_EQ(curveKeys, (Lines{"MeasurementMode", "Special", "ColorSpace", "ChannelCount",
                                                "Coordinates"}));
                    EXPECT_EQ(curve["MeasurementMode"], key);
                    EXPECT_EQ(curve["Special"], "");
                    EXPECT_EQ(curve["ChannelCount"], 36);
                    ASSERT_EQ(curve["Coordinates"].size(), 36u);
                    firstValues.push_back(curve["Coordinates"][0].get<double>());
                }
                EXPECT_EQ(members, c.members);
            }
        }
        // Every patch and every condition has a curve of its own.
        std::sort(firstValues.begin(), firstValues.end());
        EXPECT_EQ(std::adjacent_find(firstValues.begin(), firstValues.end()), firstValues.end());
        QuitSession(session);
        // The corner points passed to the library are the same as the ones in the Preparation
        // logs.
        EXPECT_EQ(session.JournalOf("I1_ScanChart"),
                  Lines{"I1_ScanChart device=0 rows=2 columns=12 beginRow=set endRow=set context=null "
                        "topLeft=7,22 bottomLeft=7,198 bottomRight=303,198 -> 0"});
        const Lines modes = OptionWrites(session, "MeasurementMode");
        EXPECT_EQ(modes, Lines{c.mode});
        // The counts are asked under M0 (and M2 in a dual mode); then each sample key by key.
        const Lines keys = OptionWrites(session, "ResultIndexKey");
        // The count is asked once under M0 alone, twice in a dual mode.
        const size_t counted = c.members.size() == 1 ? 1 : 2;
        ASSERT_GE(keys.size(), counted + c.keysOfFirstSample.size());
        EXPECT_EQ(Lines(keys.begin() + counted, keys.begin() + counted + c.keysOfFirstSample.size()),
                  c.keysOfFirstSample);
        // Per row: the count questions plus one key per member and patch, for two rows; with three
        // members 2 × (2 + 12 × 3) = 76.
        EXPECT_EQ(keys.size(), 2 * (counted + 12 * c.members.size()));
        EXPECT_EQ(OptionWrites(session, "I1T_IsVisorCoordinate"), Lines{"0"});
        // The head is released once, and never held, during a chart scan.
        EXPECT_EQ(OptionWrites(session, "I1T_HoldPosition"), Lines{"0"});
        EXPECT_EQ(session.JournalOf("I1_MoveToHomePosition").size(), 1u);
    }
}

// ScanChart True and False must give the same messages and the same library call.
TEST(ChartScan, ArgumentChangesNothing) {
    std::vector<Lines> messages;
    std::vector<Lines> calls;
    for (const std::string argument : {"True", "False"}) {
        HelperSession session;
        StartAndConnect(session, QuickTable());
        SetUpChart(session, {"RequiresM0 True"});
        messages.push_back(Cut(session.Command("ScanChart " + argument)));
        QuitSession(session);
        calls.push_back(session.JournalOf("I1_ScanChart"));
    }
    EXPECT_NE(std::find(messages[0].begin(), messages[0].end(), "ScanComplete True False"),
              messages[0].end());
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(calls[1], calls[0]);
}

TEST(ChartScan, RowCurvesAreThoseOfTheirPatches) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    SetUpChart(session, {"RequiresM0 True"});
    const nlohmann::ordered_json second = PayloadJSON(session.Command("ScanChart True"), "RowData 2");
    ASSERT_EQ(second.size(), 12u);
    // Centres of the first and last patch of the second row, as the library places them.
    struct Patch {
        std::string position;
        size_t column;
    };
    // The span 7 to 303 over 12 columns gives 24.667 per patch, so column 0 centres at 7 + 12.333
    // = 19.333 and column 11 at 303 − 12.333 = 290.667; rows span 22 to 198, so row 1 centres at
    // 22 + 88 + 44 = 154.
    for (const Patch& patch : {Patch{"19.333333333333336 154", 0}, Patch{"290.66666666666663 154", 11}}) {
        EXPECT_EQ(session.Command("Position " + patch.position), Lines{"Position " + patch.position});
        session.Command("ScanStart M0");
        const Lines spot = session.Command("StartSpotScan");
        // A spot measured at a patch centre must give that patch's M0 curve from the chart.
        EXPECT_EQ(PayloadJSON(spot, "SpotData")["M0"], second[patch.column]["M0"]) << patch.column;
    }
}

// The scenario's attempts list sets row 0's sample counts per attempt, and an empty entry measures
// the row whole: 11 M0 samples for 12 columns is too few, and M2 counts of 11 or 13 differ from
// M0's 12.
TEST(ChartScan, IncompleteRowsAreMeasuredAgainAFewTimes) {
    struct Case {
        const char* name;
        Lines requirements;
        std::string attempts;
        Lines rowZero;  // messages of row 0 after the preparation
        Lines answers;  // the end-row callback's answers for row 0
        std::string complete;
    };
    const Lines once = {"BeginRow 0", "EndRow 0"};
    const std::string cancelled = "Scan cancelled at row 0";
    // The journal answers 2111 after each incomplete attempt that is repeated, 0 once the row is
    // whole and 2110 when the scan gives up; "never complete" measures the row six times, once
    // plus five repeats.
    const std::vector<Case> cases = {
        {"too few samples",
         {"RequiresM0 True"},
         R"([{"M0": 11}, {}])",
         Concat({once, once, {"RowData 1"}}),
         {"EndRow device=0 row=0 -> 2111", "EndRow device=0 row=0 -> 0"},
         "ScanComplete True False"},
        {"M2 count differs from M0",
         {"RequiresM0 True", "RequiresM2 True"},
         R"([{"M2": 11}, {"M2": 13}, {}])",
         Concat({once, once, once, {"RowData 1"}}),
         {"EndRow device=0 row=0 -> 2111", "EndRow device=0 row=0 -> 2111", "EndRow device=0 row=0 -> 0"},
         "ScanComplete True False"},
        {"never complete",
         {"RequiresM0 True"},
         R"([{"M0": 0}])",
         Concat({once,
                 once,
                 once,
                 once,
                 once,
                 once,
                 {"Log Row 0 still incomplete after 5 repeats, cancelling scan",
                  "DeviceError 12 " + cancelled}}),
         {"EndRow device=0 row=0 -> 2111", "EndRow device=0 row=0 -> 2111", "EndRow device=0 row=0 -> 2111",
          "EndRow device=0 row=0 -> 2111", "EndRow device=0 row=0 -> 2111", "EndRow device=0 row=0 -> 2110"},
         "ScanComplete False False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartAndConnect(session, QuickTable(R"("rows": [{"row": 0, "attempts": )" + c.attempts + "}]"));
        SetUpChart(session, c.requirements);
        const Lines messages = Cut(session.Command("ScanChart True"));
        ASSERT_GE(messages.size(), 4u);
        // Find gives std::string::npos when the message is absent.
        const size_t start = Find(messages, "BeginRow 0");
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(
            Lines(messages.begin() + static_cast<long>(start),
                  messages.begin() + static_cast<long>(std::min(messages.size(), start + c.rowZero.size()))),
            c.rowZero);
        // Whatever happens to row 0, the last four messages are the chart's finish.
        EXPECT_EQ(Lines(messages.end() - 4, messages.end()), ChartFinish(c.complete));
        QuitSession(session);
        Lines answers;
        for (const std::string& line : session.JournalOf("EndRow")) {
            if (line.rfind("EndRow device=0 row=0 ", 0) == 0) answers.push_back(line);
        }
        EXPECT_EQ(answers, c.answers);
    }
}

TEST(ChartScan, CancelSentWhileTheChartRunsStopsItAtTheNextRow) {
    HelperSession session;
    // Slow rows, so the cancel arrives while the first row is measured.
    StartAndConnect(session, R"({"devices": [{"calibration": {"timeLeft": "1800"}}],
                                 "delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 300}})");
    SetUpChart(session, {"RequiresM0 True"},
               {"Rows 3", "Columns 12", "TopLeft 10 20", "BottomLeft 10 200", "BottomRight 300 200"});
    // Sent without waiting for the reply, so the cancel can follow while the chart runs.
    session.host.Send("ScanChart True");
    ASSERT_TRUE(session.host.MessagesUntil("BeginRow 0", 10s));
    session.host.Send("CancelScan True");
    // UntilAck takes the messages up to this Ack.
    session.host.Send("Ack");
    const Lines messages = Cut(session.UntilAck());
    // The row in hand is still delivered; the next one is not begun.
    const std::string cancelled = "Scan cancelled at row 1";
    EXPECT_EQ(messages,
              Concat({{"EndRow 0", "RowData 1", "BeginRow 1", "DeviceError 12 " + cancelled,
                       "Log  Error initializing scan 12 " + cancelled, "DeviceError 12 " + cancelled},
                      ChartFinish("ScanComplete False True")}));
    QuitSession(session);
    // The library's BeginRow for row 1 is answered 2110, the same answer as a scan that gives up.
    EXPECT_TRUE(InOrder(session.Journal(), {"BeginRow device=0 row=1 -> 2110"}));
}

// Scans that stop before measuring: no requirement cancels at once; unset corners give invalid
// points and no library call; corners at -990 pass the helper but the library refuses them; a
// failed calibration or no device ends with "ScanComplete False False".
TEST(ChartScan, EndsEarlyOrFailsWithoutMeasuring) {
    struct Case {
        const char* name;
        std::string scenario;
        bool connect;
        Lines setup;
        Lines messages;
        bool chartCalled;
    };
    const Lines corners = {"Rows 2", "Columns 12"};
    const std::vector<Case> cases = {
        {"nothing required",
         QuickTable(),
         true,
         kChart,
         {"Log No Illumination requirement set. Cancelling scan"},
         false},
        {"corners not set",
         QuickTable(),
         true,
         Concat({{"RequiresM0 True"}, corners}),
         {"Log  set DualMode false", "CalibrationExpires 1800", "Log  Device is calibrated",
          "Log  set gap size ", "ProgressMax 2", "Log PatchWidth: 6", "Log PatchHeight: 4",
          "Log Point 1: -1003/-998", "Log Point 2: -1003/-1002", "Log Point 3: -997/-1002",
          "Log Invalid point", "ScanComplete False False"},
         false},
        {"corner at -990 is valid, the library refuses it", QuickTable(), true,
         Concat({{"RequiresM0 True", "PatchWidth 0", "PatchHeight 0"},
                 corners,
                 {"TopLeft -990 -990", "BottomLeft -990 0", "BottomRight 0 0"}}),
         Concat({{"Log  set DualMode false", "CalibrationExpires 1800", "Log  Device is calibrated",
                  "Log  set gap size ", "ProgressMax 2", "Log PatchWidth: 0", "Log PatchHeight: 0",
                  "Log Point 1: -990/-990", "Log Point 2: -990/0", "Log Point 3: 0/0",
                  "Log i1IOHelper Scan speed: 5", "DeviceError 10 Chart corner outside the table",
                  "Log  Error initializing scan 10 Chart corner outside the table",
                  "DeviceError 10 Chart corner outside the table"},
                 ChartFinish("ScanComplete False False")}),
         true},
        {"calibration fails",
         QuickTable(R"("calibration": {"timeLeft": "0"})", R"("failures": [{"function": "I1_Calibrate"}])"),
         true,
         Concat({{"RequiresM0 True"}, kChart}),
         {"Log  set DualMode false", "CalibrationExpires 0", "Log  Device is uncalibrated",
          "CalibrationStart", "Log Enabled precision calibration",
          "DeviceError 100 Simulated failure of I1_Calibrate", "CalibrationFailed", "Log  calibration failed",
          "ScanComplete False False"},
         false},
        {"no device",
         QuickTable(),
         false,
         Concat({{"RequiresM0 True"}, kChart}),
         {"ScanComplete False False"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartSession(session, c.scenario, c.connect);
        Prepare(session, c.setup);
        // Patch sizes 6 and 4 are set unless a case sets 0, which leaves its corners unshifted in
        // the logs.
        if (c.setup.end() == std::find(c.setup.begin(), c.setup.end(), "PatchWidth 0")) {
            session.Command("PatchWidth 6");
            session.Command("PatchHeight 4");
        }
        EXPECT_EQ(session.Command("ScanChart True"), c.messages);
        QuitSession(session);
        EXPECT_EQ(session.JournalOf("I1_ScanChart").size(), c.chartCalled ? 1u : 0u);
        // The start line is printed in every case, even with no device.
        EXPECT_TRUE(InOrder(session.Stdout(), {"i1IOHelper starting ScanChart"}));
    }
}

// A table library that lacks a function: the function is named, and the chart ends with one
// "ScanComplete" whatever the finish meets.
TEST(ChartScan, AMissingTableFunctionIsNamedAndTheScanEndsOnce) {
    struct Case {
        const char* name;
        std::string sdk;
        Lines end;  // the messages after the preparation
        // How many times the hold is released: once when the chart call ran, none when it could
        // not be called.
        size_t holdReleases;
    };
    // A missing home move is reported after the finish, and the scan still counts as complete; a
    // missing chart call ends with one "ScanComplete False False" and no finish.
    const std::vector<Case> cases = {
        {"no home move: the finish reports it and goes on", I1_TABLE_WITHOUT_HOME,
         Concat({{"BeginRow 0", "EndRow 0", "RowData 1", "BeginRow 1", "EndRow 1", "RowData 2",
                  "Log  initialized scan"},
                 ChartFinish("ScanComplete True False"),
                 {"DeviceError Function I1_MoveToHomePosition not found in " +
                  std::string(I1_TABLE_WITHOUT_HOME) + "/libi1iO.so"}}),
         1},
        {"no chart call",
         I1_TABLE_WITHOUT_SCAN_CHART,
         {"DeviceError Function I1_ScanChart not found in " + std::string(I1_TABLE_WITHOUT_SCAN_CHART) +
              "/libi1iO.so",
          "ScanComplete False False"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        // Points the helper at a library folder lacking one function.
        session.env["SENVOLA_SDK_DIR"] = c.sdk;
        StartAndConnect(session, QuickTable());
        SetUpChart(session, {"RequiresM0 True"});
        EXPECT_EQ(Cut(session.Command("ScanChart True")),
                  Concat({{"Log  set DualMode false"}, Preparation("2"), c.end}));
        // The helper serves on.
        EXPECT_EQ(session.Command("DeviceCount"), Lines{"DeviceCount 1"});
        QuitSession(session);
        EXPECT_EQ(OptionWrites(session, "I1T_HoldPosition"), Lines(c.holdReleases, "0"));
    }
}

// A required curve that could not be read leaves its row incomplete: the row is measured again
// (at most five times), and no "RowData" lacks a required condition.
TEST(ChartScan, ARowMissingARequiredCurveIsMeasuredAgainOrFailsTheChart) {
    struct Case {
        const char* name;
        Lines requirements;
        std::string rest;  // scenario members
        Lines answers;     // the end-row callback's answers for row 0
        std::string complete;
    };
    const std::string again = "EndRow device=0 row=0 -> 2111";
    // "call" selects the failing call by count: the second I1_GetSpectrum, or the third
    // ResultIndexKey write set to M1.
    const std::vector<Case> cases = {
        {"one refused read",
         {"RequiresM0 True"},
         R"("failures": [{"function": "I1_GetSpectrum", "call": 2}])",
         {again, "EndRow device=0 row=0 -> 0"},
         "ScanComplete True False"},
        {"a refused second key",
         {"RequiresM0 True", "RequiresM1 True"},
         R"("failures": [{"function": "I1_SetOption", "key": "ResultIndexKey", "value": "M1", "call": 3}])",
         {again, "EndRow device=0 row=0 -> 0"},
         "ScanComplete True False"},
        {"every read refused",
         {"RequiresM0 True"},
         R"("failures": [{"function": "I1_GetSpectrum"}])",
         {again, again, again, again, again, "EndRow device=0 row=0 -> 2110"},
         "ScanComplete False False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartAndConnect(session, QuickTable({}, c.rest));
        SetUpChart(session, c.requirements);
        const Lines messages = session.Command("ScanChart True");
        EXPECT_TRUE(InOrder(messages, {c.complete})) << ::testing::PrintToString(Cut(messages));
        for (const std::string& message : messages) {
            if (message.rfind("RowData ", 0) != 0) continue;
            // "RowData " is eight characters, so the search starts at the row number and cuts at
            // the next blank; "RowData 2" has none, and npos keeps the whole message.
            const std::string row = message.substr(0, message.find(' ', 8));
            const nlohmann::ordered_json sets = PayloadJSON(messages, row);
            ASSERT_EQ(sets.size(), 12u) << row;
            for (const auto& set : sets) {
                Lines members;
                for (const auto& [key, curve] : set.items()) members.push_back(key);
                // Each set must hold exactly the required members, none lacking.
                EXPECT_EQ(members, c.requirements.size() == 1 ? Lines{"M0"} : (Lines{"M0", "M1"})) << row;
            }
        }
        QuitSession(session);
        Lines answers;
        for (const std::string& line : session.JournalOf("EndRow")) {
            if (line.rfind("EndRow device=0 row=0 ", 0) == 0) answers.push_back(line);
        }
        EXPECT_EQ(answers, c.answers);
    }
}

// An instrument library that lacks a function: a row that cannot be read cancels the chart at
// once, and its finish still puts the table at rest; a calibration that cannot be called fails as
// a refused one does.
TEST(ChartScan, AMissingInstrumentFunctionCancelsAtOnceAndTheTableIsLeftAtRest) {
    // Without I1_GetSpectrum the five-row chart stops after row 0: EndRow is answered 2110 at once
    // with no repeat, then home move, hold release and LED off follow in that order.
    const std::string noSpectrum = "DeviceError Function I1_GetSpectrum not found in " +
                                   std::string(I1_INSTRUMENT_WITHOUT_GET_SPECTRUM) + "/libi1Pro.so";
    {
        HelperSession session;
        session.env["SENVOLA_SDK_DIR"] = I1_INSTRUMENT_WITHOUT_GET_SPECTRUM;
        StartAndConnect(session, QuickTable());
        SetUpChart(session, {"RequiresM0 True"},
                   {"Rows 5", "Columns 12", "TopLeft 10 20", "BottomLeft 10 200", "BottomRight 300 200"});
        EXPECT_EQ(Cut(session.Command("ScanChart True")), Concat({{"Log  set DualMode false"},
                                                                  Preparation("5"),
                                                                  {"BeginRow 0", "EndRow 0", noSpectrum},
                                                                  ChartFinish("ScanComplete False False")}));
        EXPECT_EQ(session.Command("DeviceCount"), Lines{"DeviceCount 1"});
        QuitSession(session);
        EXPECT_EQ(session.JournalOf("EndRow"), Lines{"EndRow device=0 row=0 -> 2110"});
        const Lines journal = session.Journal();
        EXPECT_TRUE(InOrder(
            journal, {"EndRow device=0 row=0 -> 2110", "I1_MoveToHomePosition device=0 -> 0",
                      "I1_SetOption device=0 key=\"I1T_HoldPosition\" value=\"0\" -> 0",
                      "I1_SetOption device=0 key=\"IndicatorLedKey\" value=\"IndicatorLedOff\" -> 0"}));
    }
    {
        HelperSession session;
        session.env["SENVOLA_SDK_DIR"] = I1_INSTRUMENT_WITHOUT_CALIBRATE;
        StartAndConnect(session, QuickTable());
        // A calibration that cannot be called reports the missing function, then fails like a
        // refused one and still holds and releases the head.
        EXPECT_EQ(session.Command("Calibrate True"),
                  (Lines{"CalibrationStart", "Log Enabled precision calibration",
                         "DeviceError Function I1_Calibrate not found in " +
                             std::string(I1_INSTRUMENT_WITHOUT_CALIBRATE) + "/libi1Pro.so",
                         "CalibrationFailed", "Calibrate False"}));
        QuitSession(session);
        EXPECT_EQ(OptionWrites(session, "I1T_HoldPosition"), (Lines{"1", "0"}));
    }
}

// With RememberPositions set, both scans complete, neither sends ClearPositions, and the library
// is called twice, so the corners serve the second scan.
TEST(ChartScan, RememberedCornersServeASecondScan) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    SetUpChart(session, {"RequiresM0 True", "RememberPositions True"});
    for (int scan = 0; scan < 2; ++scan) {
        const Lines messages = session.Command("ScanChart True");
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "ScanComplete True False") << scan;
        EXPECT_EQ(Find(messages, "ClearPositions"), std::string::npos) << scan;
    }
    QuitSession(session);
    EXPECT_EQ(session.JournalOf("I1_ScanChart").size(), 2u);
}

}  // namespace
}  // namespace i1io_e2e
