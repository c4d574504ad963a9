/*
 * Exercises the simulated eXact library one scenario at a time: each test loads a private copy
 * through SimulatedLibrary, optionally with scenario JSON, then calls its exported functions by
 * name through EXACT_CALL and checks the return values, the last error code and text, and the
 * journal of calls. The scenario scripts connection outcomes, command replies, injected failures,
 * stored samples and scan texts, calibration and scan status sequences, and operator actions that
 * fire after a counted call or after a delay. Scenario call counts start at one and are kept per
 * function, or per function and argument, so the order of calls within each test decides every
 * expected value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/exactsim/SimulatedLibrary.h"

namespace exactsim::test {
namespace {

using Lib = SimulatedLibrary;

// Building a std::string from a null pointer is undefined, so a null return becomes the visible
// text "(null)" and fails the comparison instead of crashing.
std::string Text(const char* text) { return text == nullptr ? "(null)" : text; }

std::string Exec(Lib& lib, const char* command) { return Text(EXACT_CALL(lib, Execute, command)); }

// The error code and text come from two separate calls; the returned pair compares directly with
// std::make_pair in the assertions.
std::pair<int, std::string> LastError(Lib& lib) {
    const int code = EXACT_CALL(lib, GetLastErrorCode);
    return {code, Text(EXACT_CALL(lib, GetLastErrorString))};
}

// The results of `times` calls of an int-valued function without arguments.
std::vector<int> Reads(Lib& lib, const char* function, int times) {
    // The calls run in order, so the vector shows a status or progress sequence exactly as
    // successive polls see it, and each call also counts toward the scenario's actions.
    std::vector<int> values;
    for (int i = 0; i < times; ++i) values.push_back(lib.Call<int(void)>(function));
    return values;
}
// Stringifies the bare function name, so a call reads like EXACT_CALL while the signature is fixed
// to int(void).
#define READS(lib, fn, times) Reads(lib, #fn, times)

TEST(ExactSimDefault, IsAConnectablePlausibleInstrument) {
    Lib lib;
    EXPECT_FALSE(EXACT_CALL(lib, IsConnected));
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_TRUE(EXACT_CALL(lib, IsConnected));
    EXPECT_GE(std::stod(Text(EXACT_CALL(lib, GetInterfaceVersion))), 1.2);
    EXPECT_FALSE(Text(EXACT_CALL(lib, GetSerialNum)).empty());

    // The default instrument has four sets named M0 to M3 and 31 wavelengths from 400 in steps of
    // 10, so index 30 reads 700.
    ASSERT_EQ(EXACT_CALL(lib, GetSpectralSetCount), 4);
    for (int set = 0; set < 4; ++set)
        EXPECT_EQ(Text(EXACT_CALL(lib, GetSpectralSetName, set)), "M" + std::to_string(set));
    ASSERT_EQ(EXACT_CALL(lib, GetWavelengthCount), 31);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(EXACT_CALL(lib, GetWavelengthValue, i), 400 + 10 * i);

    EXPECT_FALSE(EXACT_CALL(lib, IsDataReady));
    ASSERT_TRUE(EXACT_CALL(lib, Measure));
    EXPECT_TRUE(EXACT_CALL(lib, IsDataReady));
    EXPECT_EQ(EXACT_CALL(lib, GetSampleCount), 1);
    std::set<float> distinct;
    for (int set = 0; set < 4; ++set)
        for (int i = 0; i < 31; ++i) {
            const float value = EXACT_CALL(lib, GetSpectralData, set, i);
            EXPECT_GE(value, 0.0f);
            EXPECT_LE(value, 100.0f);
            distinct.insert(value);
        }
    // More than ten distinct values among the 124 readings rule out a flat default.
    EXPECT_GT(distinct.size(), 10u) << "a curve, not a constant";
    EXPECT_EQ(Exec(lib, "Sample Clear All"), "<00>");
    EXPECT_FALSE(EXACT_CALL(lib, IsDataReady));
    EXPECT_EQ(EXACT_CALL(lib, GetSampleCount), 0);

    EXPECT_TRUE(EXACT_CALL(lib, ScanIsSupported));
    EXPECT_EQ(Text(EXACT_CALL(lib, GetCalMode)), "Instrument");
    EXPECT_TRUE(EXACT_CALL(lib, Disconnect));
    EXPECT_FALSE(EXACT_CALL(lib, IsConnected));
    // Code 0 here also relies on the disconnected IsConnected above leaving no error behind.
    EXPECT_EQ(LastError(lib).first, 0) << "no call so far has failed";
}

TEST(ExactSimConnection, FollowsTheOutcomePerAttemptAndTheLastOneHolds) {
    // Each Connect attempt takes the next array entry, and once the array runs out its last entry
    // repeats; connectError is reported on failing attempts.
    Lib lib(R"({"connect": [false, true, false], "connectError": {"code": 17, "text": "No eXact on USB"}})");
    EXPECT_FALSE(EXACT_CALL(lib, Connect));
    EXPECT_EQ(LastError(lib), std::make_pair(17, std::string("No eXact on USB")));
    EXPECT_FALSE(EXACT_CALL(lib, IsConnected));
    EXPECT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_TRUE(EXACT_CALL(lib, IsConnected));
    EXPECT_TRUE(EXACT_CALL(lib, Disconnect));
    // The third attempt uses the third entry, false; the fourth finds the array used up and
    // repeats that same false.
    EXPECT_FALSE(EXACT_CALL(lib, Connect));
    EXPECT_FALSE(EXACT_CALL(lib, Connect));
}

TEST(ExactSimConnection, UnplugEndsTheConnectionUntilReplugAndConnect) {
    Lib lib(R"({"actions": [
        {"after": "Execute", "arg": "Menu Go SpotOpen", "do": "unplug"},
        {"after": "Connect", "count": 2, "do": "replug"}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_EQ(Exec(lib, "Menu Go SpotOpen"), "<00>") << "the triggering call still sees the instrument";
    EXPECT_FALSE(EXACT_CALL(lib, IsConnected));
    // An unplug with no code or text of its own reports code 5 with this text.
    EXPECT_EQ(LastError(lib), std::make_pair(5, std::string("Instrument disconnected")));
    // While disconnected, Execute returns an empty reply and sets code 2.
    EXPECT_EQ(Exec(lib, "MEAS GET FILTERPOSITION"), "");
    EXPECT_EQ(LastError(lib).first, 2);
    // This is the second Connect call, so the replug action runs only after it has already failed;
    // the next attempt succeeds.
    EXPECT_FALSE(EXACT_CALL(lib, Connect)) << "unplugged";
    EXPECT_TRUE(EXACT_CALL(lib, Connect)) << "plugged in again after the second attempt";
}

TEST(ExactSimConnection, UnplugAfterCheckPassesOneConnectionTestThenIsGone) {
    // With afterCheck the unplug waits for one more connection test, so the first IsConnected
    // still answers true and only the second reports the cable error.
    Lib lib(
        R"({"actions": [{"after": "Connect", "do": "unplug", "afterCheck": true, "code": 42, "text": "Cable"}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_TRUE(EXACT_CALL(lib, IsConnected));
    EXPECT_FALSE(EXACT_CALL(lib, IsConnected));
    EXPECT_EQ(LastError(lib), std::make_pair(42, std::string("Cable")));
}

TEST(ExactSimExecute, AnswersBuiltInAndScriptedCommands) {
    Lib lib(R"({"switchPosition": 2, "m0m1Compliant": false,
        "calibration": {"statusText": " Expires in 5 days "},
        "commands": {"Custom Query": "<00> 42", "MEAS GET FILTERPOSITION": "x"}})");
    EXPECT_EQ(Exec(lib, "Menu Go SpotOpen"), "") << "not connected";
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Menu Go SpotOpen", "<00>"},
        {"Menu Go SpotClosed", "<00>"},
        {"MENU Prompt CLEAR", "<00>"},
        {"MENU Prompt DISPLAY Place\\u0020sample", "<00>"},
        {"MEAS GET FILTERPOSITION", "x"},
        {"CalStatus GET", " Expires in 5 days "},
        {"IsM0M1Compliant", "0"},
        {"menu go tasklistpaper", "<04>"},  // before the paper position is set
        {"TASKLISTPAPER SET 2", "<00>"},
        {"TASKLISTPAPER SET two", "<04>"},
        {"TASKLISTPAPER SET 1", "<00>"},
        {"menu go tasklistpaper", "<00>"},
        {"Sample Clear All", "<00>"},
        {"Custom Query", "<00> 42"},
        {"menu go spotopen", "<03>"},  // the instrument takes its commands in their own letter case
        {"", "<03>"},
    };
    for (const auto& [command, reply] : cases) EXPECT_EQ(Exec(lib, command), reply) << command;
    // The last case was the empty command, so the unknown-command text ends right after the colon
    // and blank.
    EXPECT_EQ(LastError(lib), std::make_pair(3, std::string("Unknown command: ")));
}

TEST(ExactSimExecute, InjectsFailuresPerCommandAndCall) {
    // "calls": [2] fails only the second Execute with that argument; "from": 2 fails every call
    // from the second on, using the default <01> and error 100 because no result or error is
    // given.
    Lib lib(R"({"failures": [
        {"function": "Execute", "arg": "Menu Go SpotOpen", "calls": [2], "result": "<05>", "code": 31, "text": "Busy"},
        {"function": "Execute", "arg": "Sample Clear All", "from": 2}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_EQ(Exec(lib, "Menu Go SpotOpen"), "<00>");
    EXPECT_EQ(Exec(lib, "Sample Clear All"), "<00>");
    EXPECT_EQ(Exec(lib, "Menu Go SpotOpen"), "<05>");
    EXPECT_EQ(LastError(lib), std::make_pair(31, std::string("Busy")));
    EXPECT_EQ(Exec(lib, "Menu Go SpotOpen"), "<00>");
    // Calls are counted per argument: this is only the second "Sample Clear All", although it is
    // the fifth Execute overall.
    EXPECT_EQ(Exec(lib, "Sample Clear All"), "<01>");
    EXPECT_EQ(LastError(lib), std::make_pair(100, std::string("Execute failed")));
    EXPECT_EQ(Exec(lib, "Sample Clear All"), "<01>");
}

TEST(ExactSimFailures, ReturnTheScriptedResultAndErrorOfAnyFunction) {
    // A failure entry without "calls" applies to every call of that function; a missing result
    // falls back to the function's failing value.
    Lib lib(R"({"failures": [
        {"function": "Measure", "calls": [1], "code": 0, "text": ""},
        {"function": "GetCalStatus", "result": 3, "code": 12, "text": "Calibration expired"},
        {"function": "GetSpectralData", "calls": [2], "result": 250.5}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_FALSE(EXACT_CALL(lib, Measure));
    // Code 0 with an empty text is scripted on purpose, showing that a failure does not have to
    // set an error.
    EXPECT_EQ(LastError(lib), std::make_pair(0, std::string())) << "a failure that leaves code 0";
    EXPECT_FALSE(EXACT_CALL(lib, IsDataReady)) << "a failed call does nothing else";
    EXPECT_TRUE(EXACT_CALL(lib, Measure));
    EXPECT_EQ(EXACT_CALL(lib, GetCalStatus), 3);
    EXPECT_EQ(LastError(lib).first, 12);
    // The first GetSpectralData call returns real data; only the second returns the scripted
    // 250.5.
    EXPECT_NE(EXACT_CALL(lib, GetSpectralData, 0, 0), 250.5f);
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 0), 250.5f);
}

TEST(ExactSimMeasurement, DeliversScriptedSamplesThenGeneratedOnes) {
    // Set names are kept as written, blanks and duplicates included; a null entry in a sample
    // leaves that set to the generator.
    Lib lib(R"({"spectralSets": ["M0", " M1 ", "M1"], "wavelengths": [400, 500, 600],
        "samples": [[[10, 20, 30.5], null, [1, 2, 3]]],
        "actions": [{"after": "IsDataReady", "count": 2, "do": "measure", "sample": [[7, 8, 9]]}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_EQ(Text(EXACT_CALL(lib, GetSpectralSetName, 1)), " M1 ");
    ASSERT_TRUE(EXACT_CALL(lib, Measure));
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 2), 30.5f);
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 2, 0), 1.0f);
    EXPECT_GT(EXACT_CALL(lib, GetSpectralData, 1, 1), 0.0f) << "an absent set is generated";
    // Wavelength index 3 is past the three scenario wavelengths, so the read gives 0 and code 4.
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 3), 0.0f);
    EXPECT_EQ(LastError(lib).first, 4);

    EXPECT_EQ(Exec(lib, "Sample Clear All"), "<00>");
    // The measure action counts IsDataReady calls from the start; this is the first one, and the
    // action fires after the second.
    EXPECT_FALSE(EXACT_CALL(lib, IsDataReady));
    EXPECT_FALSE(EXACT_CALL(lib, IsDataReady)) << "the operator measures after this call";
    EXPECT_TRUE(EXACT_CALL(lib, IsDataReady));
    // The operator's sample covers only set 0, where index 1 is 8; set 1 is generated again.
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 1), 8.0f);
    EXPECT_GT(EXACT_CALL(lib, GetSpectralData, 1, 1), 0.0f);
}

// The delayed move is awaited first, so a slow machine can only make the wait longer, never let
// the delay pass in the middle of the moves that are counted in calls; the far-off one never comes.
TEST(ExactSimActions, MoveTheSwitchAfterACallOrADelay) {
    Lib lib(R"({"switchPosition": 1, "actions": [
        {"after": "Execute", "arg": "MEAS GET FILTERPOSITION", "count": 2, "do": "switch", "position": 3},
        {"delay": 30, "do": "switch", "position": 0},
        {"delay": 600000, "do": "switch", "position": 9}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Position 0 shows that the 30 ms move has passed during the 50 ms sleep.
    EXPECT_EQ(Exec(lib, "MEAS GET FILTERPOSITION"), "0");
    EXPECT_EQ(Exec(lib, "MEAS GET FILTERPOSITION"), "0") << "the counted move follows this call";
    EXPECT_EQ(Exec(lib, "MEAS GET FILTERPOSITION"), "3");
}

TEST(ExactSimCalibration, InstrumentModeFollowsTheProgressSequencePerStep) {
    // The steps text is returned as written; stepProgress keys must match a step name exactly,
    // leading blank included, and steps without an entry use the shared progress list.
    Lib lib(R"({"calibration": {"steps": "White; Black;Auto",
        "progress": [{"code": 1, "polls": 2}, {"code": 0}],
        "stepProgress": {" Black": [{"code": 1, "polls": 1}, {"code": -1}], "Auto": [{"code": 1}, {"code": 0}]}},
        "actions": [{"after": "GetCalProgress", "count": 8, "do": "calStep"}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_EQ(Text(EXACT_CALL(lib, GetCalSteps)), "White; Black;Auto");
    EXPECT_EQ(EXACT_CALL(lib, GetCalProgress), 0) << "idle";
    ASSERT_TRUE(EXACT_CALL(lib, CalibrateStep, "White"));
    // Code 1 is held for its two polls, then the final 0 stays.
    EXPECT_EQ(READS(lib, GetCalProgress, 3), (std::vector<int>{1, 1, 0}));
    ASSERT_TRUE(EXACT_CALL(lib, CalibrateStep, " Black"));
    EXPECT_EQ(READS(lib, GetCalProgress, 2), (std::vector<int>{1, -1}));
    ASSERT_TRUE(EXACT_CALL(lib, CalibrateStep, "Auto"));
    // Auto's code 1 has no poll count, so it holds until the calStep action after the eighth call
    // moves it on to 0.
    EXPECT_EQ(READS(lib, GetCalProgress, 3), (std::vector<int>{1, 1, 0}))
        << "held until the operator steps on";
    // "Black" without the leading blank matches no step in the list, so it fails with code 4.
    EXPECT_FALSE(EXACT_CALL(lib, CalibrateStep, "Black")) << "not a step of the list";
    EXPECT_EQ(LastError(lib).first, 4);
    EXPECT_TRUE(EXACT_CALL(lib, AbortCalibration));
    EXPECT_EQ(EXACT_CALL(lib, GetCalProgress), 2);
}

TEST(ExactSimCalibration, SoftwareModeFinishesEachStepWithinTheCall) {
    Lib lib(R"({"calibration": {"mode": "Software", "steps": "White;Black"},
        "failures": [{"function": "CalibrateStep", "arg": "Black", "code": 8, "text": "Tile dirty"}],
        "actions": [{"after": "CalibrateStep", "do": "calProgress", "code": 7}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_EQ(Text(EXACT_CALL(lib, GetCalMode)), "Software");
    ASSERT_TRUE(EXACT_CALL(lib, CalibrateStep, "White"));
    EXPECT_EQ(EXACT_CALL(lib, GetCalProgress), 7) << "the operator action after the step";
    EXPECT_FALSE(EXACT_CALL(lib, CalibrateStep, "Black"));
    EXPECT_EQ(LastError(lib), std::make_pair(8, std::string("Tile dirty")));
    ASSERT_TRUE(EXACT_CALL(lib, CalibrateStep, "White"));
    // Progress 0 after this third CalibrateStep call shows the action did not fire again.
    EXPECT_EQ(EXACT_CALL(lib, GetCalProgress), 0);
}

TEST(ExactSimScan, StatusSequenceIsHeldForItsPollsAndStepsOnOperatorAction) {
    // The patch count is set by ScanConfig; the scan data gives patch 0 a text for set 0 and
    // leaves set 1 to the generator.
    Lib lib(R"({"spectralSets": ["M0", "M1"], "wavelengths": [400, 500, 600, 700],
        "scan": {"sequence": [{"status": 1, "polls": 2}, {"status": 2}, {"status": 3}],
                 "data": [["1.5  2 3 4 ", null]]},
        "actions": [{"after": "ScanGetStatus", "count": 5, "do": "scanStep"},
                    {"after": "ScanGetStatus", "count": 7, "do": "scanStatus", "status": 0}]})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_EQ(EXACT_CALL(lib, ScanGetCount), 0) << "nothing scanned yet";
    // A scan of zero patches is refused.
    EXPECT_FALSE(EXACT_CALL(lib, ScanConfig, 0, 8.0f));
    ASSERT_TRUE(EXACT_CALL(lib, ScanConfig, 3, 8.0f));
    EXPECT_EQ(EXACT_CALL(lib, ScanGetStatus), 0) << "idle before the start";
    ASSERT_TRUE(EXACT_CALL(lib, ScanStart));
    // Poll 1 is the idle read above. Polls 2 and 3 hold status 1; status 2 has no poll count and
    // holds until the scanStep after poll 5; status 3 holds until the scanStatus action after poll
    // 7 forces 0 on poll 8.
    EXPECT_EQ(READS(lib, ScanGetStatus, 7), (std::vector<int>{1, 1, 2, 2, 3, 3, 0}));
    ASSERT_EQ(EXACT_CALL(lib, ScanGetCount), 3);
    EXPECT_EQ(Text(EXACT_CALL(lib, ScanGetData, 0, 0)), "1.5  2 3 4 ");
    const std::string generated = Text(EXACT_CALL(lib, ScanGetData, 2, 1));
    // Four wavelengths give four generated values separated by three blanks.
    EXPECT_EQ(std::count(generated.begin(), generated.end(), ' '), 3) << generated;
    // Patch 3 lies past the three configured patches, so the text is empty and code 4 is set.
    EXPECT_EQ(Text(EXACT_CALL(lib, ScanGetData, 3, 0)), "");
    EXPECT_EQ(LastError(lib).first, 4);
    EXPECT_TRUE(EXACT_CALL(lib, ScanAbort));
    EXPECT_EQ(EXACT_CALL(lib, ScanGetStatus), 0);
}

// Spot readings give the latest of a measurement and a scan: after a scan its last patch, read
// from its scan text; a measurement, a sample chosen or the samples cleared end that.
TEST(ExactSimScan, SpotReadingsGiveTheLastScannedPatchUntilTheNextMeasurement) {
    Lib lib(R"({"spectralSets": ["M0", "M1"], "wavelengths": [400, 500, 600],
        "samples": [[[10, 20, 30], [11, 21, 31]], [[40, 50, 60], [41, 51, 61]]],
        "scan": {"data": [[null, null], [" 1.5  2.25 ", "7 8 9"]]}})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    ASSERT_TRUE(EXACT_CALL(lib, Measure));
    ASSERT_TRUE(EXACT_CALL(lib, ScanConfig, 2, 8.0f));
    ASSERT_TRUE(EXACT_CALL(lib, ScanStart));
    // The leading blank is dropped and each single blank then splits, so the double blank leaves
    // an empty piece that reads as 0.
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 0), 1.5f);
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 1), 0.0f) << "the piece between two blanks";
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 2), 2.25f);
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 1, 2), 9.0f);
    // Only two sets exist, so set 2 yields 0 with the scan-specific error text.
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 2, 0), 0.0f);
    EXPECT_EQ(LastError(lib), (std::pair<int, std::string>{4, "Invalid scan data index"}));

    ASSERT_TRUE(EXACT_CALL(lib, Measure));
    // The second Measure delivers the second scripted sample, whose set 1 starts with 41.
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 1, 0), 41.0f);
    // ScanStart reuses the earlier two-patch configuration.
    ASSERT_TRUE(EXACT_CALL(lib, ScanStart));
    ASSERT_TRUE(EXACT_CALL(lib, SetCurrentSample, 0));
    // Choosing sample 0 again overrides the scan's spot readings with the first sample's 10, 20,
    // 30.
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 2), 30.0f);
    ASSERT_TRUE(EXACT_CALL(lib, ScanStart));
    EXPECT_EQ(Exec(lib, "Sample Clear All"), "<00>");
    EXPECT_EQ(EXACT_CALL(lib, GetSpectralData, 0, 0), 0.0f);
    // After clearing, neither a sample nor the scan supplies spot data.
    EXPECT_EQ(LastError(lib), (std::pair<int, std::string>{4, "No measurement data"}));
}

TEST(ExactSimScan, PaperTaskListRunsTheSubstrateSequence) {
    // With count 0 no patches are scanned; the substrate list drives the status polls once the
    // paper task list is opened.
    Lib lib(
        R"({"scan": {"count": 0, "substrate": [{"status": 5, "polls": 1}, {"status": 1, "polls": 1}, {"status": 5}]}})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    ASSERT_EQ(Exec(lib, "TASKLISTPAPER SET 0"), "<00>");
    ASSERT_EQ(Exec(lib, "menu go tasklistpaper"), "<00>");
    // Statuses 5 and 1 hold for one poll each; the last 5 has no poll count and repeats.
    EXPECT_EQ(READS(lib, ScanGetStatus, 4), (std::vector<int>{5, 1, 5, 5}));
    ASSERT_TRUE(EXACT_CALL(lib, ScanStart));
    EXPECT_EQ(EXACT_CALL(lib, ScanGetCount), 0);
}

TEST(ExactSimScan, UnsupportedScansFail) {
    // An empty interface version is served as written rather than replaced by a default.
    Lib lib(R"({"scan": {"supported": false}, "interfaceVersion": ""})");
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    EXPECT_EQ(Text(EXACT_CALL(lib, GetInterfaceVersion)), "");
    EXPECT_FALSE(EXACT_CALL(lib, ScanIsSupported));
    EXPECT_FALSE(EXACT_CALL(lib, ScanStart));
    // Starting an unsupported scan fails with code 6.
    EXPECT_EQ(LastError(lib).first, 6);
}

TEST(ExactSimSettings, ListOptionsAndCheckNewValues) {
    // An options list limits the allowed values; a setting without one, such as Note, accepts any
    // text.
    Lib lib(
        R"({"settings": {"Illuminant": {"options": "D50;D65", "value": "D50"}, "Note": {"value": "x"}}})");
    // Settings read as empty until connected.
    EXPECT_EQ(Text(EXACT_CALL(lib, GetAvailableSettings)), "") << "not connected";
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    // The names come back joined by semicolons.
    EXPECT_EQ(Text(EXACT_CALL(lib, GetAvailableSettings)), "Illuminant;Note") << "in the scenario's order";
    EXPECT_EQ(Text(EXACT_CALL(lib, GetSettingOptions, "Illuminant")), "D50;D65");
    EXPECT_TRUE(EXACT_CALL(lib, SetOption, "Illuminant", "D65"));
    EXPECT_FALSE(EXACT_CALL(lib, SetOption, "Illuminant", "A"));
    EXPECT_EQ(Text(EXACT_CALL(lib, GetOption, "Illuminant")), "D65");
    EXPECT_TRUE(EXACT_CALL(lib, SetOption, "Note", "any text"));
    EXPECT_EQ(Text(EXACT_CALL(lib, GetOption, "Note")), "any text");
    EXPECT_FALSE(EXACT_CALL(lib, SetOption, "Colour", "red"));
    EXPECT_EQ(Text(EXACT_CALL(lib, GetOption, "Colour")), "");
    // Code 4 comes from the unknown setting Colour, the last failing call.
    EXPECT_EQ(LastError(lib).first, 4);
}

TEST(ExactSimTexts, StayValidUntilTheSameFunctionIsCalledAgain) {
    Lib lib;
    ASSERT_TRUE(EXACT_CALL(lib, Connect));
    // Each text-returning function keeps its own buffer, so these two pointers must survive the
    // calls below, which all return texts from other functions.
    const char* name = EXACT_CALL(lib, GetSpectralSetName, 2);
    const char* reply = EXACT_CALL(lib, Execute, "IsM0M1Compliant");
    EXACT_CALL(lib, GetSerialNum);
    EXACT_CALL(lib, GetCalSteps);
    EXACT_CALL(lib, ScanStart);
    EXACT_CALL(lib, ScanGetData, 0, 1);
    EXACT_CALL(lib, GetOption, "Colour");  // fails: sets the error text
    EXACT_CALL(lib, GetLastErrorString);
    EXPECT_STREQ(name, "M2");
    EXPECT_STREQ(reply, "1");
}

TEST(ExactSimJournal, WritesOneLinePerCallWithItsArguments) {
    // Action lines are journaled as "# " plus the compact action JSON, right after the call that
    // triggered them.
    Lib lib(R"({"actions": [{"after": "Measure", "do": "switch", "position": 4}]})");
    EXACT_CALL(lib, Connect);
    EXACT_CALL(lib, Execute, "MENU Prompt DISPLAY a\\u0020\"b\"");
    // A null command is journaled as the word null, unquoted.
    EXACT_CALL(lib, Execute, nullptr);
    EXACT_CALL(lib, SetOption, "Illuminant", "D65");
    EXACT_CALL(lib, ScanConfig, 10, 8.5f);
    // Out-of-range arguments are journaled unchanged.
    EXACT_CALL(lib, GetSpectralData, -1, 30);
    EXACT_CALL(lib, Measure);
    EXACT_CALL(lib, IsConnected);
    // Strings are quoted with backslashes doubled and inner quotes escaped; the float 8.5 appears
    // in its short form.
    EXPECT_EQ(lib.Journal(), (std::vector<std::string>{
                                 "Connect",
                                 R"(Execute "MENU Prompt DISPLAY a\\u0020\"b\"")",
                                 "Execute null",
                                 R"(SetOption "Illuminant" "D65")",
                                 "ScanConfig 10 8.5",
                                 "GetSpectralData -1 30",
                                 "Measure",
                                 R"(# {"after":"Measure","do":"switch","position":4})",
                                 "IsConnected",
                             }));
}

TEST(ExactSimJournal, KeepsLinesWholeUnderConcurrentCalls) {
    Lib lib;
    EXACT_CALL(lib, Connect);
    constexpr int kThreads = 4;
    constexpr int kCalls = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&lib, t] {
            const std::string command = "Custom " + std::to_string(t);
            for (int i = 0; i < kCalls; ++i) {
                EXACT_CALL(lib, Execute, command.c_str());
                EXACT_CALL(lib, GetWavelengthValue, t);
            }
        });
    for (auto& thread : threads) thread.join();
    const auto lines = lib.Journal();
    // One Connect line plus two lines per loop pass in each thread: 1 + 2 × 4 × 300 = 2401.
    ASSERT_EQ(lines.size(), 1u + 2u * kThreads * kCalls);
    std::map<std::string, int> seen;
    // Counting exact line texts shows that no line was split or merged with another thread's line.
    for (const auto& line : lines) ++seen[line];
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen["Execute \"Custom " + std::to_string(t) + "\""], kCalls);
        EXPECT_EQ(seen["GetWavelengthValue " + std::to_string(t)], kCalls);
    }
}

TEST(ExactSimScenario, ABrokenScenarioLeavesNoInstrumentAndSaysWhy) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{", "not valid JSON"},
        {R"({"conect": [true]})", "scenario: unknown member \"conect\""},
        {R"({"connect": true})", "connect: must be an array"},
        {R"({"scan": {"sequence": [{"status": "1"}]}})", "scan.sequence[0].status: must be an integer"},
        {R"({"failures": [{"function": "Mesure"}]})", "failures[0].function: is no library function: Mesure"},
        {R"({"failures": [{"function": "IsDataReady", "result": 1}]})",
         "failures[0].result: must be true or false"},
        {R"({"actions": [{"do": "switch"}]})", "actions[0].position: is missing for switch"},
        {R"({"actions": [{"do": "press"}]})", "actions[0].do: is no operator action: press"},
    };
    for (const auto& [scenario, reason] : cases) {
        // A broken scenario does not stop the library from loading; the error surfaces on the
        // first Connect.
        Lib lib(scenario);
        EXPECT_FALSE(EXACT_CALL(lib, Connect)) << scenario;
        const auto [code, text] = LastError(lib);
        // Every scenario error is reported as code 99 with the reason inside the error text.
        EXPECT_EQ(code, 99) << scenario;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace exactsim::test
