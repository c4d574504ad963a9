// Spot measurements: set-up, modes, the trigger, the curves read per condition and "SpotData".

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/i1io/MeasurementSession.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

// One spot run. The scenario configures the simulated table, setup is sent first, and the
// remaining fields are the results RunSpotCases compares.
struct SpotCase {
    const char* name;
    std::string scenario;
    Lines setup;     // commands before "StartSpotScan", their messages not looked at
    Lines messages;  // of "StartSpotScan", "SpotData <json>" cut to "SpotData"
    Lines members;   // of the set sent, when one is sent
    Lines leds;      // values written to "IndicatorLedKey"
};

// Each case gets a fresh session, so no mode, requirement or indicator write from one case carries
// into the next. The indicator writes are read after QuitSession over the whole session, so they
// also include those caused by the setup commands.
void RunSpotCases(const std::vector<SpotCase>& cases) {
    for (const SpotCase& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartAndConnect(session, c.scenario);
        Prepare(session, c.setup);
        const Lines messages = session.Command("StartSpotScan");
        EXPECT_EQ(Cut(messages), c.messages);
        // Only a run that sent a set has its payload parsed. Failing cases expect no "SpotData"
        // message and skip this block.
        if (Find(Cut(messages), "SpotData") != std::string::npos) {
            Lines members;
            // ordered_json keeps the members in the order they were sent, so members is compared
            // against c.members in that order, M0 before M1 before M2 in the cases below.
            const nlohmann::ordered_json spot = PayloadJSON(messages, "SpotData");
            for (const auto& [key, curve] : spot.items()) {
                members.push_back(key);
                // Each curve is keyed by its condition, repeats that key as its MeasurementMode,
                // and has 36 coordinates.
                EXPECT_EQ(curve["MeasurementMode"], key);
                EXPECT_EQ(curve["Coordinates"].size(), 36u);
            }
            EXPECT_EQ(members, c.members);
        }
        QuitSession(session);
        // The expected indicator writes are compared in order, so an extra or missing write fails
        // the case.
        EXPECT_EQ(OptionWrites(session, "IndicatorLedKey"), c.leds);
    }
}

// In a single mode the run selects the first required key before the trigger and logs the
// available keys. In a dual mode it selects no key first. After the trigger, each required key is
// set in turn to read its curve, and the submitted count matches the required conditions.
TEST(Spot, CurvesOfTheRequiredConditions) {
    // A successful set always writes IndicatorLedSucceeded twice. A set-up by SetupSpot adds an
    // IndicatorLedIOPositionAccept before them, from its move.
    const std::vector<SpotCase> cases = {
        {"M0 and M2, single mode left by a scan-mode command",
         QuickTable(),
         {"ScanStart M0", "RequiresM0 True", "RequiresM2 True"},
         {"Log ResultIndexKey set to M0", "Log Available result index keys: M0; M1; M2",
          "Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M0 set",
          "Log ResultIndexKey M2 set", "Log Submitting 2 Reflectance Curve(s)", "SpotData",
          "StartSpotScan True"},
         {"M0", "M2"},
         {"IndicatorLedSucceeded", "IndicatorLedSucceeded"}},
        {"M0 alone after the spot set-up",
         QuickTable(),
         {"RequiresM0 True", "SetupSpot True"},
         {"Log ResultIndexKey set to M0", "Log Available result index keys: M0; M1; M2",
          "Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M0 set",
          "Log Submitting 1 Reflectance Curve(s)", "SpotData", "StartSpotScan True"},
         {"M0"},
         // The no-prescan move of the set-up lights the accept indicator first.
         {"IndicatorLedIOPositionAccept", "IndicatorLedSucceeded", "IndicatorLedSucceeded"}},
        {"M1 alone is a dual mode: no key before the trigger",
         QuickTable(),
         {"RequiresM1 True", "SetupSpot True"},
         {"Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M1 set",
          "Log Submitting 1 Reflectance Curve(s)", "SpotData", "StartSpotScan True"},
         {"M1"},
         {"IndicatorLedIOPositionAccept", "IndicatorLedSucceeded", "IndicatorLedSucceeded"}},
        {"all three",
         QuickTable(),
         {"RequiresM0 True", "RequiresM1 True", "RequiresM2 True", "SetupSpot True"},
         {"Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M0 set",
          "Log ResultIndexKey M1 set", "Log ResultIndexKey M2 set", "Log Submitting 3 Reflectance Curve(s)",
          "SpotData", "StartSpotScan True"},
         {"M0", "M1", "M2"},
         {"IndicatorLedIOPositionAccept", "IndicatorLedSucceeded", "IndicatorLedSucceeded"}},
    };
    RunSpotCases(cases);
}

// Outcomes that leave no set to send answer "StartSpotScan False"; the helper runs on.
TEST(Spot, FailuresAnswerFalseAndTheHelperRunsOn) {
    // These are the two lines a single mode logs when it selects M0 before the trigger; every case
    // that gets that far starts with them.
    const Lines keyM0 = {"Log ResultIndexKey set to M0", "Log Available result index keys: M0; M1; M2"};
    // a is taken by value, extended with b and returned, so keyM0 itself is never changed.
    const auto with = [](Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The failures differ in where the run stops. It can stop before the trigger (nothing
    // required, first key refused, trigger refused), at the sample count (zero or negative), or
    // while reading curves (unreadable spectrum, refused key, more than four curves). Each ends
    // with IndicatorLedFailed as its last indicator write, and the Succeeded writes before it
    // count how far the run got.
    const std::vector<SpotCase> cases = {
        {"nothing required in a single mode",
         QuickTable(),
         {},
         {"Log No Illumination requirement set. Cancelling scan", "StartSpotScan False"},
         {},
         {"IndicatorLedFailed"}},
        {"no samples after the trigger",
         QuickTable(R"("samples": {"M0": 0})"),
         {"RequiresM0 True"},
         with(keyM0, {"Log getMeasurements called", "Log 0 Samples found",
                      "Log No samples after the measurement, aborting", "StartSpotScan False"}),
         {},
         {"IndicatorLedSucceeded", "IndicatorLedFailed"}},
        {"a spectrum that cannot be read",
         QuickTable(R"("samples": {"M2": 0})"),
         {"RequiresM0 True", "RequiresM2 True"},
         with(keyM0, {"Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M0 set",
                      "Log ResultIndexKey M2 set", "DeviceError 11 Sample index 0 out of range",
                      "Log Submitting 2 Reflectance Curve(s)", "Log Could not read a spectrum, aborting",
                      "StartSpotScan False"}),
         {},
         {"IndicatorLedSucceeded", "IndicatorLedSucceeded", "IndicatorLedFailed"}},
        // A required condition that cannot be selected has no curve: the spot is not measured.
        {"a key refused before its curves are read, in a dual mode",
         QuickTable({},
                    R"("failures": [{"function": "I1_SetOption", "key": "ResultIndexKey", "value": "M2"}])"),
         {"RequiresM0 True", "RequiresM2 True", "SetupSpot True"},
         {"Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M0 set",
          "DeviceError 100 Simulated failure of I1_SetOption", "Log Could not set resultindexkey for M2",
          "Log Submitting 2 Reflectance Curve(s)", "Log Could not read a spectrum, aborting",
          "StartSpotScan False"},
         {},
         {"IndicatorLedIOPositionAccept", "IndicatorLedSucceeded", "IndicatorLedSucceeded",
          "IndicatorLedFailed"}},
        {"the one key selected for the trigger, refused when its curves are read",
         QuickTable({},
                    R"("failures": [{"function": "I1_SetOption", "key": "ResultIndexKey", "call": [2]}])"),
         {"RequiresM0 True"},
         with(keyM0, {"Log getMeasurements called", "Log 1 Samples found",
                      "DeviceError 100 Simulated failure of I1_SetOption",
                      "Log Could not set resultindexkey for M0", "Log Submitting 1 Reflectance Curve(s)",
                      "Log Could not read a spectrum, aborting", "StartSpotScan False"}),
         {},
         {"IndicatorLedSucceeded", "IndicatorLedSucceeded", "IndicatorLedFailed"}},
        {"a sample count below zero: no samples either",
         QuickTable({}, R"("failures": [{"function": "I1_GetNumberOfAvailableSamples", "result": -1}])"),
         {"RequiresM0 True"},
         with(keyM0, {"Log getMeasurements called", "Log -1 Samples found",
                      "Log No samples after the measurement, aborting", "StartSpotScan False"}),
         {},
         {"IndicatorLedSucceeded", "IndicatorLedFailed"}},
        {"more than four curves",
         QuickTable(R"("samples": {"M0": 5})"),
         {"RequiresM0 True"},
         with(keyM0, {"Log getMeasurements called", "Log 5 Samples found", "Log ResultIndexKey M0 set",
                      "Log Submitting 5 Reflectance Curve(s)",
                      "Log More than 4 curves for one spot, aborting", "StartSpotScan False"}),
         {},
         {"IndicatorLedSucceeded", "IndicatorLedSucceeded", "IndicatorLedFailed"}},
        {"first key refused",
         QuickTable({}, R"("failures": [{"function": "I1_SetOption", "key": "ResultIndexKey"}])"),
         {"RequiresM0 True"},
         {"DeviceError 100 Simulated failure of I1_SetOption",
          "DeviceError Could not set resultindex key M0 aborting", "StartSpotScan False"},
         {},
         {"IndicatorLedFailed"}},
        {"trigger refused, without a report of its own",
         QuickTable({}, R"("failures": [{"function": "I1_TriggerMeasurement"}])"),
         {"RequiresM0 True"},
         with(keyM0, {"StartSpotScan False"}),
         {},
         {"IndicatorLedFailed"}},
    };
    // "call": [2] fails only the second ResultIndexKey write, because the first one selected M0
    // before the trigger. "samples": {"M2": 0} leaves M2 without a sample, so reading index 0
    // gives DeviceError 11 after both keys were set.
    RunSpotCases(cases);
}

// A spot that requires no condition is refused before the trigger in a dual mode as in a single
// one ("nothing required in a single mode" above): no measurement is taken for a set without a
// curve.
TEST(Spot, NothingRequiredIsRefusedUntriggeredInEveryMode) {
    // Each setup leaves a dual mode with M0 and M2 required. The three RequiresMx False commands
    // then clear every requirement, so StartSpotScan finds none while the instrument is still
    // dual.
    struct Case {
        const char* name;
        Lines setup;  // leaves the instrument in its mode, with M0 and M2 required
    };
    const std::vector<Case> cases = {
        {"the dual scan mode of a modes text", {"ScanStart M0;M2", "RequiresM0 True", "RequiresM2 True"}},
        {"the dual mode of a chart",
         {"RequiresM0 True", "RequiresM2 True", "Rows 1", "Columns 2", "TopLeft 10 20", "BottomLeft 10 200",
          "BottomRight 300 200", "ScanChart True"}},
        {"the dual mode of a spot set-up", {"RequiresM0 True", "RequiresM2 True", "SetupSpot True"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartAndConnect(session, QuickTable());
        Prepare(session, c.setup);
        Quietly(session, {"RequiresM0 False", "RequiresM1 False", "RequiresM2 False"});
        // The trigger count and the indicator writes are recorded before the spot, so the checks
        // below see only what StartSpotScan added.
        const size_t triggers = session.JournalOf("I1_TriggerMeasurement").size();
        const size_t leds = OptionWrites(session, "IndicatorLedKey").size();
        EXPECT_EQ(session.Command("StartSpotScan"),
                  (Lines{"Log No Illumination requirement set. Cancelling scan", "StartSpotScan False"}));
        QuitSession(session);
        EXPECT_EQ(session.JournalOf("I1_TriggerMeasurement").size(), triggers);
        const Lines written = OptionWrites(session, "IndicatorLedKey");
        // std::min keeps the start inside the list. Whatever the setup wrote before, exactly one
        // IndicatorLedFailed must follow: with two earlier writes, written must hold three, the
        // third being Failed.
        EXPECT_EQ(Lines(written.begin() + static_cast<std::ptrdiff_t>(std::min(leds, written.size())),
                        written.end()),
                  Lines{"IndicatorLedFailed"});
    }
}

// Without a device, ScanSpot answers False and triggers nothing. Otherwise it switches from a scan
// mode to the single or dual spot mode the requirements need, reports the calibration time left,
// and with 600 left calibrates before answering. It triggers once and never moves the head.
TEST(Spot, TriggerSwitchesToASpotModeAndChecksTheCalibration) {
    struct Case {
        const char* name;
        std::string scenario;
        bool connect;
        Lines setup;
        Lines messages;  // of "ScanSpot"
        size_t triggers;
    };
    // When the spot mode cannot be set, the failure is reported twice, yet the trigger still runs
    // and the answer is True.
    const std::vector<Case> cases = {
        {"no device", QuickTable(), false, {}, {"ScanSpot False"}, 0},
        {"already in a spot mode", QuickTable(), true, {}, {"CalibrationExpires 1800", "ScanSpot True"}, 1},
        {"from a scan mode to the single spot mode",
         QuickTable(),
         true,
         {"ScanStart M0", "RequiresM0 True"},
         {"Log  set Spot mode true", "Log Changed to Spot Scan mode", "CalibrationExpires 1800",
          "ScanSpot True"},
         1},
        {"from a scan mode to the dual spot mode",
         QuickTable(),
         true,
         {"ScanStart M0", "RequiresM0 True", "RequiresM2 True"},
         {"Log  set DualMode true", "Log Changed to Spot Scan mode", "CalibrationExpires 1800",
          "ScanSpot True"},
         1},
        {"spot mode refused",
         QuickTable(
             {},
             R"("failures": [{"function": "I1_SetOption", "key": "MeasurementMode", "value": "ReflectanceSpot"}])"),
         true,
         {"ScanStart M0", "RequiresM0 True"},
         {"DeviceError 100 Simulated failure of I1_SetOption", "Log  Error setting Spot mode true",
          "Log Error Changing to Spot Scan mode", "DeviceError 100 Simulated failure of I1_SetOption",
          "CalibrationExpires 1800", "ScanSpot True"},
         1},
        {"uncalibrated: calibrates first, without a move",
         QuickTable(R"("calibration": {"timeLeft": "600"})"),
         true,
         {},
         {"CalibrationExpires 600", "CalibrationStart", "Log Enabled precision calibration", "ScanSpot True"},
         1},
        {"trigger refused",
         QuickTable({}, R"("failures": [{"function": "I1_TriggerMeasurement"}])"),
         true,
         {},
         {"CalibrationExpires 1800", "DeviceError 100 Simulated failure of I1_TriggerMeasurement",
          "ScanSpot False"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        // StartSession takes a connect flag because the first case must stay unconnected.
        StartSession(session, c.scenario, c.connect);
        Prepare(session, c.setup);
        EXPECT_EQ(session.Command("ScanSpot"), c.messages);
        QuitSession(session);
        // Every connected case triggers exactly once, the refused trigger included, since it is
        // still called and journaled. The unconnected case never triggers.
        EXPECT_EQ(session.JournalOf("I1_TriggerMeasurement").size(), c.triggers);
        EXPECT_EQ(session.JournalOf("I1_SetPosition"), Lines{});
    }
}

// A vendor function missing inside a spot command ends the helper, as any error in a command does,
// but the main application hears why before the link ends: the command's reply never comes.
TEST(Spot, AMissingFunctionIsNamedBeforeTheHelperEnds) {
    // Each case points SENVOLA_SDK_DIR at a library folder lacking one function and sends the
    // command without waiting for a reply. It expects exit code 1, with the link's last message
    // naming the function, the folder and the library.
    struct Case {
        const char* command;
        std::string folder;   // of the libraries, one of which lacks the function
        const char* library;  // that one
        const char* function;
    };
    const std::vector<Case> cases = {
        {"ScanSpot", I1_INSTRUMENT_WITHOUT_TRIGGER, "libi1Pro.so", "I1_TriggerMeasurement"},
        {"SetupSpot True", I1_TABLE_WITHOUT_SET_POSITION, "libi1iO.so", "I1_SetPosition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        HelperSession session;
        // Set before the start so the helper loads its libraries from that folder.
        session.env["SENVOLA_SDK_DIR"] = c.folder;
        StartAndConnect(session, QuickTable());
        Prepare(session, {"RequiresM0 True"});
        session.host.Send(c.command);
        EXPECT_EQ(session.Exit(), 1);
        // The transcript is read only after the link has closed, so its last line is the final
        // message the helper sent.
        ASSERT_TRUE(session.host.WaitForClose(5s));
        EXPECT_EQ(session.host.Transcript().back(), "DeviceError Function " + std::string(c.function) +
                                                        " not found in " + c.folder + "/" + c.library);
    }
}

// A spot is measured where the head stands: where the set-up left it, unless it was moved since.
TEST(Spot, IsMeasuredWhereTheHeadStands) {
    // moves lists every I1_SetPosition of the session in order. The spot adds none, so the
    // position read afterwards is that of the last move.
    struct Case {
        const char* name;
        Lines setup;
        std::string position;  // answered after the spot
        Lines moves;
    };
    // The move SetupSpot makes to its no-prescan position, as journaled.
    const std::string prescan = "I1_SetPosition device=0 point=110.2,120 -> 0";
    const std::vector<Case> cases = {
        {"where the set-up left it",
         {"RequiresM0 True", "Position 100 100", "SetupSpot True"},
         "GetPosition 110.2 120",
         {"I1_SetPosition device=0 point=100,100 -> 0", prescan}},
        {"moved after the set-up",
         {"RequiresM0 True", "SetupSpot True", "Position 50 50"},
         "GetPosition 50 50",
         {prescan, "I1_SetPosition device=0 point=50,50 -> 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartAndConnect(session, QuickTable());
        Prepare(session, c.setup);
        // The SpotData payload is reduced to its bare word; only the final reply, the outcome, is
        // checked here.
        EXPECT_EQ(Cut(session.Command("StartSpotScan")).back(), "StartSpotScan True");
        EXPECT_EQ(session.Command("GetPosition"), Lines{c.position});
        QuitSession(session);
        // The spot itself moved nothing.
        EXPECT_EQ(session.JournalOf("I1_SetPosition"), c.moves);
        // One trigger per spot, whatever moves came before it.
        EXPECT_EQ(session.JournalOf("I1_TriggerMeasurement").size(), 1u);
    }
}

// SetupSpot always logs its start, turns the visor coordinate off and the foil on, and stops there
// when nothing is required. Otherwise it writes a measurement mode only when it has to change one,
// reports the calibration time, and then either moves to the no-prescan position or calibrates
// without moving.
TEST(Spot, SetUpChoosesTheSpotModeAndChecksTheCalibration) {
    struct Case {
        const char* name;
        Lines setup;
        std::string command;
        Lines messages;
        Lines modes;  // "MeasurementMode" values written
        Lines moves;
        size_t calibrations;
    };
    const std::string start = "Log i1IOHelper setting up spot scan";
    const std::string prescan = "I1_SetPosition device=0 point=110.2,120 -> 0";
    // With "SetupSpot True" the head moves. With "SetupSpot False", automatic calibration (the
    // default) recalibrates even a calibrated device and skips the move, while AutoCalibrate False
    // leaves only the move.
    const std::vector<Case> cases = {
        {"nothing required",
         {},
         "SetupSpot True",
         {start, "Log No Illumination requirement set. Cancelling scan", "SetupSpot False"},
         {},
         {},
         0},
        {"M0 alone, already in its mode, calibrated: to the no-prescan position",
         {"RequiresM0 True"},
         "SetupSpot True",
         {start, "CalibrationExpires 1800", "SetupSpot True"},
         {},
         {prescan},
         0},
        {"M0 alone from a scan mode",
         {"ScanStart M0", "RequiresM0 True"},
         "SetupSpot True",
         {start, "Log set DualMode false, Reflectance spot", "CalibrationExpires 1800", "SetupSpot True"},
         {"ReflectanceScan", "ReflectanceSpot"},
         {prescan},
         0},
        {"M2 alone is a dual mode",
         {"RequiresM2 True"},
         "SetupSpot True",
         {start, "Log set DualMode true", "CalibrationExpires 1800", "SetupSpot True"},
         {"DualReflectanceSpot"},
         {prescan},
         0},
        {"automatic calibration recalibrates a calibrated device, without a move",
         {"RequiresM0 True"},
         "SetupSpot False",
         {start, "CalibrationExpires 1800", "CalibrationStart", "Log Enabled precision calibration",
          "SetupSpot True"},
         {},
         {},
         1},
        {"without automatic calibration a calibrated device is only moved",
         {"RequiresM0 True", "AutoCalibrate False"},
         "SetupSpot False",
         {start, "CalibrationExpires 1800", "SetupSpot True"},
         {},
         {prescan},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartAndConnect(session, QuickTable());
        Prepare(session, c.setup);
        EXPECT_EQ(session.Command(c.command), c.messages);
        QuitSession(session);
        // The mode writes include those of the setup commands, so the ScanStart M0 case lists
        // ReflectanceScan before ReflectanceSpot. M0 already current writes nothing, and M2 alone
        // writes DualReflectanceSpot.
        EXPECT_EQ(OptionWrites(session, "MeasurementMode"), c.modes);
        EXPECT_EQ(session.JournalOf("I1_SetPosition"), c.moves);
        // Only the automatic-calibration case calls I1_Calibrate; the reported 1800 alone does
        // not.
        EXPECT_EQ(session.JournalOf("I1_Calibrate").size(), c.calibrations);
        // Visor off and foil on come first, also when nothing is required.
        EXPECT_EQ(OptionWrites(session, "I1T_IsVisorCoordinate"), Lines{"0"});
        EXPECT_EQ(OptionWrites(session, "I1T_EnableElectrostaticFoil"), Lines{"1"});
    }
}

}  // namespace
}  // namespace i1io_e2e
