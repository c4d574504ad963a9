// Patch lists: each patch measured as a spot at its own table position, sent as two "RZTData"
// lines, framed by "ProgressMax", "BeginSpot" and "ScanComplete".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Text.h"
#include "tests/i1io/MeasurementSession.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

// The two log lines that open every ScanRZT reply; the second echoes the patch text as received.
Lines Start(const std::string& text) {
    return {"Log i1IOHelper starting Scan RZT with Patchstring:", "Log " + text};
}

// The messages of one patch of a calibrated instrument in a dual mode, from its trigger on.
Lines DualPatch(size_t index, const Lines& keys, size_t samples = 1) {
    // Calibration time, trigger, sample count and one key line per key come first, before the
    // Submitting line.
    Lines lines = {"CalibrationExpires 1800", "Log triggered measurement", "Log getMeasurements called",
                   "Log " + std::to_string(samples) + " Samples found"};
    for (const std::string& key : keys) lines.push_back("Log ResultIndexKey " + key + " set");
    // The curve count is samples times keys; for example, 2 samples of 2 keys announce 4 curves.
    lines.push_back("Log Submitting " + std::to_string(samples * keys.size()) + " Reflectance Curve(s)");
    // These two lines stand for the patch's two RZTData messages in the shortened form the tests
    // compare after Cut: the curve list without its index, and the sets with their patch index.
    lines.push_back("RZTData");
    lines.push_back("RZTData " + std::to_string(index));
    return lines;
}

// The "RZTData" payloads of the messages, in order.
Lines RZTPayloads(const Lines& messages) {
    Lines payloads;
    for (const std::string& message : messages) {
        // Only lines starting with "RZTData " carry a payload; substr(8) removes that
        // eight-character prefix.
        if (message.rfind("RZTData ", 0) == 0) payloads.push_back(message.substr(8));
    }
    return payloads;
}

// Curve texts of a "|"-separated list, each its mode and 36 values joined by ", ".
Lines Curves(const std::string& text, const Lines& modes) {
    // Checks that there is one curve per expected mode, and that each curve is its mode plus 36
    // values, 37 parts after splitting on ", ".
    const Lines curves = rt::Split(text, "|");
    EXPECT_EQ(curves.size(), modes.size()) << text.substr(0, 80);
    // The loop stops at the shorter list, so a count mismatch is reported by the check above
    // instead of indexing past the end.
    for (size_t i = 0; i < curves.size() && i < modes.size(); ++i) {
        const Lines parts = rt::Split(curves[i], ", ");
        EXPECT_EQ(parts.size(), 37u);
        EXPECT_EQ(parts.front(), modes[i]);
    }
    return curves;
}

TEST(PatchList, EveryPatchInTheOrderOfTheText) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    Quietly(session, {"RequiresM0 True", "RequiresM2 True"});
    // Not in alphabetical order: the order of the text decides.
    const std::string text = R"({"z": {"X": 30, "Y": 40, "name": "first"}, "a": {"X": 10, "Y": 20}})";
    const Lines messages = session.Command(ScanRZT(text));
    // The order of the whole exchange is checked: the mode line and ProgressMax once, then one
    // BeginSpot and one patch block per patch, then a single ScanComplete.
    EXPECT_EQ(Cut(messages), Concat({Start(text),
                                     {"Log  set DualMode true", "CalibrationExpires 1800", "ProgressMax 2"},
                                     {"BeginSpot 0"},
                                     DualPatch(0, {"M0", "M2"}),
                                     {"BeginSpot 1"},
                                     DualPatch(1, {"M0", "M2"}),
                                     {"ScanComplete True False"}}));
    const Lines payloads = RZTPayloads(messages);
    // Each of the two patches sends two payloads, the curves and then the sets.
    ASSERT_EQ(payloads.size(), 4u);
    for (size_t patch = 0; patch < 2; ++patch) {
        const Lines curves = Curves(payloads[2 * patch], {"M0", "M2"});
        // One sample: one set of both curves.
        EXPECT_EQ(payloads[2 * patch + 1], std::to_string(patch) + " " + curves[0] + ";" + curves[1]);
    }
    // The two patches must not get identical curves.
    EXPECT_NE(payloads[0], payloads[2]);
    QuitSession(session);
    // Table positions follow the text: z at 30,40 first, then a at 10,20.
    EXPECT_EQ(session.JournalOf("I1_SetPosition"), (Lines{"I1_SetPosition device=0 point=30,40 -> 0",
                                                          "I1_SetPosition device=0 point=10,20 -> 0"}));
    // Each patch writes accept, wait and succeeded; the finish adds one more succeeded and then
    // off.
    EXPECT_EQ(OptionWrites(session, "IndicatorLedKey"),
              (Lines{"IndicatorLedIOPositionAccept", "IndicatorLedWait4Scan", "IndicatorLedSucceeded",
                     "IndicatorLedIOPositionAccept", "IndicatorLedWait4Scan", "IndicatorLedSucceeded",
                     "IndicatorLedSucceeded", "IndicatorLedOff"}));
    // No key is chosen by the scan in a dual mode: only the reads select one.
    EXPECT_EQ(OptionWrites(session, "ResultIndexKey"), (Lines{"M0", "M2", "M0", "M2"}));
    // The table goes home once, at the end of the list, not after each patch.
    EXPECT_EQ(session.JournalOf("I1_MoveToHomePosition").size(), 1u);
    // The hold is only released once, by the finish.
    EXPECT_EQ(OptionWrites(session, "I1T_HoldPosition"), Lines{"0"});
}

TEST(PatchList, SingleModeSelectsM0BeforeEachTrigger) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    Quietly(session, {"RequiresM0 True"});
    const std::string text = R"({"p": {"X": 10, "Y": 20}})";
    // In a single mode, M0 is selected and the available keys are logged after BeginSpot and
    // before the trigger; the patch block then reads M0 alone.
    EXPECT_EQ(Cut(session.Command(ScanRZT(text))),
              Concat({Start(text),
                      {"Log  set DualMode false, Reflectance spot", "CalibrationExpires 1800",
                       "ProgressMax 1", "BeginSpot 0", "Log ResultIndexKey set to M0",
                       "Log Available result index keys: M0; M1; M2"},
                      DualPatch(0, {"M0"}),
                      {"ScanComplete True False"}}));
}

TEST(PatchList, SamplesAreGroupedIntoOneSetEach) {
    HelperSession session;
    // Two samples each for M0 and M1, so one patch has four curves and two sets.
    StartAndConnect(session, QuickTable(R"("samples": {"M0": 2, "M1": 2})"));
    Quietly(session, {"RequiresM0 True", "RequiresM1 True"});
    const Lines messages = session.Command(ScanRZT(R"({"p": {"X": 10, "Y": 20}})"));
    const Lines payloads = RZTPayloads(messages);
    ASSERT_EQ(payloads.size(), 2u);
    // Key by key, each in sample order; then set k holds sample k of every key.
    const Lines curves = Curves(payloads[0], {"M0", "M0", "M1", "M1"});
    ASSERT_EQ(curves.size(), 4u);
    // The curves come as M0 s0, M0 s1, M1 s0, M1 s1. Set 0 takes curves 0 and 2, and set 1 takes
    // curves 1 and 3, with "|" between the sets.
    EXPECT_EQ(payloads[1], "0 " + curves[0] + ";" + curves[2] + "|" + curves[1] + ";" + curves[3]);
    // Two samples of the same key must differ, otherwise the grouping could not be told apart.
    EXPECT_NE(curves[0], curves[1]);
}

TEST(PatchList, EndsEarly) {
    struct Case {
        const char* name;
        std::string scenario;
        bool connect;
        Lines requirements;
        std::string command;
        // These are expected messages after Cut, and leds are the expected writes to
        // IndicatorLedKey.
        Lines messages;  // cut
        Lines leds;
        size_t homes;
    };
    const std::string one = R"({"p": {"X": 10, "Y": 20}})";
    const Lines dual = {"Log  set DualMode true", "CalibrationExpires 1800"};
    const Lines m0m2 = {"RequiresM0 True", "RequiresM2 True"};
    const Lines done = {"IndicatorLedSucceeded", "IndicatorLedOff"};
    const Lines first = {"IndicatorLedIOPositionAccept", "IndicatorLedWait4Scan"};
    // Makes I1_GetNumberOfAvailableSamples return count. The scan ends right after "count Samples
    // found" with a failed ScanComplete, only the first two indicator writes, and no home move.
    const auto withoutSamples = [&](const char* name, int count) {
        const std::string samples = std::to_string(count);
        return Case{
            name,
            QuickTable({}, R"("failures": [{"function": "I1_GetNumberOfAvailableSamples", "result": )" +
                               samples + "}]"),
            true,
            m0m2,
            ScanRZT(one),
            Concat({Start(one),
                    dual,
                    {"ProgressMax 1", "BeginSpot 0", "CalibrationExpires 1800", "Log triggered measurement",
                     "Log getMeasurements called", "Log " + samples + " Samples found",
                     "ScanComplete False False"}}),
            first,
            0};
    };
    // homes is 1 only for cases that reach the finish: the empty lists and the failed calibration.
    // Cases refused before any mode line (not Base64, no device, top level not an object) send no
    // mode line and make no indicator writes.
    const std::vector<Case> cases = {
        {"empty argument: the empty list", QuickTable(), true, m0m2, "ScanRZT",
         Concat({Start(""), dual, {"ProgressMax 0", "ScanComplete True False"}}), done, 1},
        {"blank text: the empty list", QuickTable(), true, m0m2, ScanRZT(" \t "),
         Concat({Start(" \t "), dual, {"ProgressMax 0", "ScanComplete True False"}}), done, 1},
        {"not Base64: no list at all",
         QuickTable(),
         true,
         m0m2,
         "ScanRZT abc",
         Concat({Start("abc"), {"Log  Error creating JSON the argument is not valid Base64 abc"}}),
         {},
         0},
        {"nothing required",
         QuickTable(),
         true,
         {},
         ScanRZT(one),
         Concat({Start(one), {"Log No Illumination requirement set. Cancelling scan"}}),
         {},
         0},
        {"no device",
         QuickTable(),
         false,
         m0m2,
         ScanRZT(one),
         Concat({Start(one), {"ScanComplete False False"}}),
         {},
         0},
        {"top level not an object",
         QuickTable(),
         true,
         m0m2,
         ScanRZT("[1]"),
         Concat({Start("[1]"), {"ScanComplete False False"}}),
         {},
         0},
        {"patch without Y: the refused position ends the scan",
         QuickTable(),
         true,
         m0m2,
         ScanRZT(R"({"p": {"X": 10}})"),
         Concat({Start(R"({"p": {"X": 10}})"),
                 dual,
                 {"ProgressMax 1", "BeginSpot 0", "DeviceError 10 Position 10,-1000 is outside the table",
                  "Log Could not set point, aborting", "ScanComplete False False"}}),
         {"IndicatorLedOff"},
         0},
        {"coordinate beyond the float range: invalid like a missing one",
         QuickTable(),
         true,
         m0m2,
         ScanRZT(R"({"p": {"X": 1e39, "Y": 20}})"),
         Concat({Start(R"({"p": {"X": 1e39, "Y": 20}})"),
                 dual,
                 {"ProgressMax 1", "BeginSpot 0", "DeviceError 10 Position -1000,20 is outside the table",
                  "Log Could not set point, aborting", "ScanComplete False False"}}),
         {"IndicatorLedOff"},
         0},
        {"coordinate that is not a number",
         QuickTable(),
         true,
         m0m2,
         ScanRZT(R"({"p": {"X": "10", "Y": 20}})"),
         Concat({Start(R"({"p": {"X": "10", "Y": 20}})"),
                 dual,
                 {"ProgressMax 1", "Log X of patch p is not a number", "ScanComplete False False"}}),
         {},
         0},
        {"coordinate that is null",
         QuickTable(),
         true,
         m0m2,
         ScanRZT(R"({"p": {"X": 10, "Y": 20}, "q": {"X": 10, "Y": null}})"),
         Concat({Start(R"({"p": {"X": 10, "Y": 20}, "q": {"X": 10, "Y": null}})"),
                 dual,
                 {"ProgressMax 2", "BeginSpot 0"},
                 DualPatch(0, {"M0", "M2"}),
                 {"Log Y of patch q is not a number", "ScanComplete False False"}}),
         {"IndicatorLedIOPositionAccept", "IndicatorLedWait4Scan", "IndicatorLedSucceeded"},
         0},
        {"patch that is not an object, after one measured",
         QuickTable(),
         true,
         m0m2,
         ScanRZT(R"({"p": {"X": 10, "Y": 20}, "q": 5})"),
         Concat({Start(R"({"p": {"X": 10, "Y": 20}, "q": 5})"),
                 dual,
                 {"ProgressMax 2", "BeginSpot 0"},
                 DualPatch(0, {"M0", "M2"}),
                 {"Log Patch q is not a JSON object", "ScanComplete False False"}}),
         {"IndicatorLedIOPositionAccept", "IndicatorLedWait4Scan", "IndicatorLedSucceeded"},
         0},
        {"trigger refused", QuickTable({}, R"("failures": [{"function": "I1_TriggerMeasurement"}])"), true,
         m0m2, ScanRZT(one),
         Concat({Start(one),
                 dual,
                 {"ProgressMax 1", "BeginSpot 0", "CalibrationExpires 1800",
                  "DeviceError 100 Simulated failure of I1_TriggerMeasurement",
                  "DeviceError Could not trigger measurement, aborting", "ScanComplete False False"}}),
         Concat({first, {"IndicatorLedFailed", "IndicatorLedOff"}}), 0},
        {"result index key refused",
         QuickTable({}, R"("failures": [{"function": "I1_SetOption", "key": "ResultIndexKey"}])"),
         true,
         {"RequiresM0 True"},
         ScanRZT(one),
         Concat({Start(one),
                 {"Log  set DualMode false, Reflectance spot", "CalibrationExpires 1800", "ProgressMax 1",
                  "BeginSpot 0", "DeviceError 100 Simulated failure of I1_SetOption",
                  "DeviceError Could not set resultindex key M0 aborting", "ScanComplete False False"}}),
         Concat({first, {"IndicatorLedFailed", "IndicatorLedOff"}}),
         0},
        {"a condition refused when its curves are read, in a dual mode",
         QuickTable({},
                    R"("failures": [{"function": "I1_SetOption", "key": "ResultIndexKey", "value": "M2"}])"),
         true, m0m2, ScanRZT(one),
         Concat({Start(one),
                 dual,
                 {"ProgressMax 1", "BeginSpot 0", "CalibrationExpires 1800", "Log triggered measurement",
                  "Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M0 set",
                  "DeviceError 100 Simulated failure of I1_SetOption",
                  "Log Could not set resultindexkey for M2", "Log Submitting 2 Reflectance Curve(s)",
                  "DeviceError Could not read a spectrum, aborting", "ScanComplete False False"}}),
         Concat({first, {"IndicatorLedSucceeded", "IndicatorLedFailed", "IndicatorLedOff"}}), 0},
        {"a spectrum that cannot be read", QuickTable(R"("samples": {"M2": 0})"), true, m0m2, ScanRZT(one),
         Concat({Start(one),
                 dual,
                 {"ProgressMax 1", "BeginSpot 0", "CalibrationExpires 1800", "Log triggered measurement",
                  "Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M0 set",
                  "Log ResultIndexKey M2 set", "DeviceError 11 Sample index 0 out of range",
                  "Log Submitting 2 Reflectance Curve(s)", "DeviceError Could not read a spectrum, aborting",
                  "ScanComplete False False"}}),
         Concat({first, {"IndicatorLedSucceeded", "IndicatorLedFailed", "IndicatorLedOff"}}), 0},
        {"the one condition refused when its curves are read, in a single mode",
         QuickTable({},
                    R"("failures": [{"function": "I1_SetOption", "key": "ResultIndexKey", "call": [2]}])"),
         true,
         {"RequiresM0 True"},
         ScanRZT(one),
         Concat(
             {Start(one),
              {"Log  set DualMode false, Reflectance spot", "CalibrationExpires 1800", "ProgressMax 1",
               "BeginSpot 0", "Log ResultIndexKey set to M0", "Log Available result index keys: M0; M1; M2",
               "CalibrationExpires 1800", "Log triggered measurement", "Log getMeasurements called",
               "Log 1 Samples found", "DeviceError 100 Simulated failure of I1_SetOption",
               "Log Could not set resultindexkey for M0", "Log Submitting 1 Reflectance Curve(s)",
               "DeviceError Could not read a spectrum, aborting", "ScanComplete False False"}}),
         Concat({first, {"IndicatorLedSucceeded", "IndicatorLedFailed", "IndicatorLedOff"}}),
         0},
        // No count below one sends an "RZTData": the patch is not measured, and the list fails.
        withoutSamples("no samples after the measurement", 0),
        withoutSamples("a sample count below zero: no samples either", -1),
        {"calibration fails before the first patch: one report, then the finish",
         QuickTable(R"("calibration": {"timeLeft": "0"})", R"("failures": [{"function": "I1_Calibrate"}])"),
         true,
         m0m2,
         ScanRZT(one),
         Concat({Start(one),
                 {"Log  set DualMode true", "CalibrationExpires 0", "CalibrationStart",
                  "Log Enabled precision calibration", "DeviceError 100 Simulated failure of I1_Calibrate",
                  "CalibrationFailed", "ScanComplete False False"}}),
         {"IndicatorLedOff"},
         1},
    };
    // Each case gets a fresh session, so journals and option writes count that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        // c.connect false starts the helper without a device, for the "no device" case.
        StartSession(session, c.scenario, c.connect);
        Quietly(session, c.requirements);
        EXPECT_EQ(Cut(session.Command(c.command)), c.messages);
        QuitSession(session);
        EXPECT_EQ(OptionWrites(session, "IndicatorLedKey"), c.leds);
        EXPECT_EQ(session.JournalOf("I1_MoveToHomePosition").size(), c.homes);
    }
}

// A table library without its home move: the finish names the function, goes on, and sends one
// "ScanComplete", also when a failed calibration ends the list.
TEST(PatchList, AMissingHomeMoveIsNamedAndTheListEndsOnce) {
    struct Case {
        const char* name;
        std::string scenario;
        // c.end is compared against the tail of the messages, starting where its first line
        // appears.
        Lines end;  // the messages from the "ProgressMax" or the calibration on
        Lines leds;
        Lines holds;  // values written to "I1T_HoldPosition"
    };
    const std::string one = R"({"p": {"X": 10, "Y": 20}})";
    // The message names the function and the library path under the table directory.
    const std::string missing = "DeviceError Function I1_MoveToHomePosition not found in " +
                                std::string(I1_TABLE_WITHOUT_HOME) + "/libi1iO.so";
    const std::vector<Case> cases = {
        {"the list measured",
         QuickTable(),
         Concat({{"ProgressMax 1", "BeginSpot 0"},
                 DualPatch(0, {"M0", "M2"}),
                 {"ScanComplete True False", missing}}),
         {"IndicatorLedIOPositionAccept", "IndicatorLedWait4Scan", "IndicatorLedSucceeded",
          "IndicatorLedSucceeded", "IndicatorLedOff"},
         {"0"}},
        {"the calibration failed",
         QuickTable(R"("calibration": {"timeLeft": "0"})", R"("failures": [{"function": "I1_Calibrate"}])"),
         {"CalibrationExpires 0", "CalibrationStart", "Log Enabled precision calibration",
          "DeviceError 100 Simulated failure of I1_Calibrate", "CalibrationFailed",
          "ScanComplete False False", missing},
         {"IndicatorLedOff"},
         // Held for the calibration, released after it, and once more by the finish.
         {"1", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        // Points the SDK directory at a table library without the home-move function.
        session.env["SENVOLA_SDK_DIR"] = I1_TABLE_WITHOUT_HOME;
        StartAndConnect(session, c.scenario);
        Quietly(session, {"RequiresM0 True", "RequiresM2 True"});
        const Lines messages = Cut(session.Command(ScanRZT(one)));
        // Find locates the first expected line; npos means it never arrived.
        const size_t from = Find(messages, c.end.front());
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(Lines(messages.begin() + static_cast<long>(from), messages.end()), c.end);
        // After the failed home move, the helper still answers commands, so it kept running.
        EXPECT_EQ(session.Command("DeviceCount"), Lines{"DeviceCount 1"});
        QuitSession(session);
        EXPECT_EQ(OptionWrites(session, "IndicatorLedKey"), c.leds);
        EXPECT_EQ(OptionWrites(session, "I1T_HoldPosition"), c.holds);
    }
}

TEST(PatchList, TextThatIsNotJSONIsReportedWithTheReadersWords) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    Quietly(session, {"RequiresM0 True"});
    const Lines messages = session.Command(ScanRZT("{x"));
    // Exactly three lines: the two opening logs and one error, with no ScanComplete.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(Lines(messages.begin(), messages.begin() + 2), Start("{x"));
    // The line end between the description and the text travels as a blank.
    EXPECT_EQ(messages[2].rfind("Log  Error creating JSON [json.exception.parse_error.", 0), 0u)
        << messages[2];
    // The error ends with the blank that replaced the line end, then the text as sent.
    EXPECT_EQ(messages[2].substr(messages[2].size() - 3), " {x");
}

TEST(PatchList, CancelSentBeforeTheFirstPatch) {
    HelperSession session;
    StartAndConnect(session, QuickTable());
    Quietly(session, {"RequiresM0 True"});
    session.host.Send(ScanRZT(R"({"p": {"X": 10, "Y": 20}, "q": {"X": 20, "Y": 20}})"));
    // Waits until the list size is announced, then cancels before the first patch starts.
    ASSERT_TRUE(session.host.MessagesUntil("ProgressMax 2", 10s));
    session.host.Send("CancelScan True");
    // The third word of ScanComplete reports the cancellation.
    EXPECT_EQ(session.host.MessagesUntil("ScanComplete", 10s), Lines{"ScanComplete False True"});
    QuitSession(session);
    // The table was never moved and nothing was triggered.
    EXPECT_EQ(session.JournalOf("I1_SetPosition"), Lines{});
    EXPECT_EQ(session.JournalOf("I1_TriggerMeasurement"), Lines{});
}

TEST(PatchList, CalibrationExpiringWithinTheList) {
    struct Case {
        const char* name;
        std::string failures;
        Lines secondPatch;  // messages after "BeginSpot 1"
        size_t triggers;
    };
    const Lines recalibration = {"CalibrationExpires 300", "CalibrationStart",
                                 "Log Enabled precision calibration"};
    const std::vector<Case> cases = {
        {"recalibrated, the list goes on",
         {},
         Concat({recalibration,
                 {"Log triggered measurement", "Log getMeasurements called", "Log 1 Samples found",
                  "Log ResultIndexKey M2 set", "Log Submitting 1 Reflectance Curve(s)", "RZTData",
                  "RZTData 1", "ScanComplete True False"}}),
         2},
        {"recalibration fails: the list ends there, reported once",
         R"("failures": [{"function": "I1_Calibrate"}])",
         Concat({recalibration,
                 {"DeviceError 100 Simulated failure of I1_Calibrate", "CalibrationFailed",
                  "ScanComplete False False"}}),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        // After the first trigger, the remaining calibration time drops to 300, so the second
        // patch needs a new calibration.
        StartAndConnect(session, QuickTable(R"("calibration": {"timeLeft": "1800",
            "drops": [{"afterCall": "I1_TriggerMeasurement", "call": 1, "timeLeft": "300"}]})",
                                            c.failures));
        Quietly(session, {"RequiresM2 True"});
        const Lines messages =
            Cut(session.Command(ScanRZT(R"({"p": {"X": 10, "Y": 20}, "q": {"X": 20, "Y": 20}})")));
        const size_t second = Find(messages, "BeginSpot 1");
        ASSERT_NE(second, std::string::npos);
        EXPECT_EQ(Lines(messages.begin() + static_cast<long>(second) + 1, messages.end()), c.secondPatch);
        QuitSession(session);
        // Two triggers when the recalibration succeeds; only the first patch's trigger when it
        // fails.
        EXPECT_EQ(session.JournalOf("I1_TriggerMeasurement").size(), c.triggers);
        // Either way the scan finishes at home with the hold released and the indicator off.
        EXPECT_EQ(session.JournalOf("I1_MoveToHomePosition").size(), 1u);
        EXPECT_EQ(OptionWrites(session, "IndicatorLedKey").back(), "IndicatorLedOff");
    }
}

}  // namespace
}  // namespace i1io_e2e
