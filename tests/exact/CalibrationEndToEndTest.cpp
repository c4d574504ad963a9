// Calibration runs through the real helper: instrument mode step by step through the status
// poll, software mode within one command, and the ways a run ends early.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/exact/HelperRun.h"
#include "tests/support/E2E.h"

namespace exacte2e {
namespace {

const Messages kRunStart = {"Calibrating True", "DeviceBlocked True", "Log received Command ScanSpotStop",
                            "ScanSpotStop True", "CalibrationStart"};

// Starts a run after "Connect" and gives what it sent after its start, up to the first message
// that begins with `last` and whatever the poll sent in the same pass.
Messages CalibrationRun(HelperRun& run, const std::string& last) {
    run.Connect();
    auto sent = run.Command("CalibrationStart", last);
    // An unknown word, answered only once the pass that sent `last` has ended.
    run.host.Send("Flush");
    const auto rest = run.Until("Log eXact helper unknown command Flush");
    sent.insert(sent.end(), rest.begin(), rest.end() - 2);
    const Messages start(sent.begin() + 1, sent.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(sent.size(), kRunStart.size() + 1)));
    EXPECT_EQ(start, kRunStart);
    return Messages(sent.begin() + static_cast<std::ptrdiff_t>(start.size() + 1), sent.end());
}

Messages CalibrationSteps(const HelperRun& run) {
    Messages steps;
    for (const auto& call : run.Journal()) {
        if (call.starts_with("CalibrateStep ")) steps.push_back(call.substr(14));
    }
    return steps;
}

// Two more passes of the main loop, each with its connection test and status poll.
bool TwoMorePasses(const HelperRun& run) {
    const size_t tests = e2e::ReadLines(run.journalPath).size();
    return e2e::WaitForLines(
        run.journalPath,
        [tests](const std::vector<std::string>& lines) {
            return std::count(lines.begin() + static_cast<std::ptrdiff_t>(std::min(tests, lines.size())),
                              lines.end(), "IsConnected") >= 2;
        },
        kTimeout);
}

TEST(Calibration, InstrumentModeWalksTheStepsThroughThePoll) {
    HelperRun run;  // the simulator's White;Black in instrument mode, each step 1, 1, then 0
    EXPECT_EQ(CalibrationRun(run, "Calibrating False"),
              (Messages{"CalibrationPrompt Present white tile.", "Calibrated",
                        "CalibrationPrompt Present black tile / Open door", "Calibrated", "Calibrating False",
                        "Calibrating False"}));
    run.Quit();
    EXPECT_EQ(CalibrationSteps(run), (Messages{"\"White\"", "\"Black\""}));
}

TEST(Calibration, SoftwareModeRunsEveryStepWithinTheCommand) {
    HelperRun run({.scenario = R"({"calibration": {"mode": "Software",
        "steps": "White;Black;Auto;DeviceDisplay;UV1;UV2;Blue; Black"}})"});
    EXPECT_EQ(
        CalibrationRun(run, "Calibrated"),
        (Messages{"CalibrationPrompt Present white tile.", "CalibrationPrompt Present black tile / Open door",
                  "CalibrationPrompt Please wait for the instrument to finish calibration.",
                  "CalibrationPrompt Please follow the instructions on the instrument\u2019s display.",
                  "CalibrationPrompt Present UV calibration tile.",
                  "CalibrationPrompt Present UV verification tile.",
                  "CalibrationPrompt Unknown Calibration step: Blue",
                  "CalibrationPrompt Unknown Calibration step:  Black", "Calibrating False", "Calibrated"}));
    // The block stays after the run; the poll does not follow a finished run.
    EXPECT_EQ(run.Exchange("GetCalProgress"), Messages{"GetCalProgress 0"});
    run.Quit();
    EXPECT_EQ(CalibrationSteps(run), (Messages{"\"White\"", "\"Black\"", "\"Auto\"", "\"DeviceDisplay\"",
                                               "\"UV1\"", "\"UV2\"", "\"Blue\"", "\" Black\""}));
    const auto journal = run.Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "GetCalProgress"), 1);
}

// The instrument lost in the middle of a step ends the run as a failed step does. Back and
// connected again, its progress of 0 is not taken for the end of a step that never finished.
TEST(Calibration, AnInstrumentLostMidStepEndsTheRunAsAFailedStep) {
    HelperRun run({.scenario = R"({"calibration": {"stepProgress": {"White": [{"code": 1}]}}, "actions": [
        {"after": "CalibrateStep", "arg": "White", "do": "unplug"},
        {"after": "GetWavelengthCount", "count": 2, "do": "replug"},
        {"after": "GetWavelengthCount", "count": 2, "do": "calProgress", "code": 0}]})"});
    EXPECT_EQ(CalibrationRun(run, "DeviceConnected"),
              (Messages{"CalibrationPrompt Present white tile.", "DeviceError 5 Instrument disconnected",
                        "DeviceConnected False", "Calibrating False", "CancelCalibration False"}));
    run.Exchange("WaveLengthCount");  // the instrument is back
    EXPECT_EQ(run.Connect().back(), "Log Using autoscan False");
    ASSERT_TRUE(TwoMorePasses(run));
    run.Exchange("GetSampleCount");
    const Messages& transcript = run.host.Transcript();
    EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "Calibrated"), 0);
    run.Quit();
    EXPECT_EQ(CalibrationSteps(run), Messages{"\"White\""});
}

// "Quit" while a step runs: the way out's own disconnect is no loss of the instrument, so the run
// ends with the helper, and "DeviceConnected False" stays the last message.
TEST(Calibration, QuitDuringARunEndsWithTheDisconnectAlone) {
    HelperRun run({.scenario = R"({"calibration": {"stepProgress": {"White": [{"code": 1}]}}})"});
    run.Connect();
    run.Command("CalibrationStart", "CalibrationPrompt");
    run.Quit();
    ASSERT_TRUE(run.host.WaitForClose(kTimeout));
    const Messages& transcript = run.host.Transcript();
    ASSERT_GE(transcript.size(), 2u);
    EXPECT_EQ(Messages(transcript.end() - 2, transcript.end()),
              (Messages{"Log received Command Quit", "DeviceConnected False"}));
}

// Lost as the run stops the working mode, before its first step: the run ends there, once.
TEST(Calibration, AnInstrumentLostAsTheRunStartsEndsItBeforeAnyStep) {
    HelperRun run(
        {.scenario = R"({"actions": [{"after": "GetWavelengthCount", "count": 2, "do": "unplug"}]})"});
    run.Connect();
    // In one piece, so that no status poll comes between the two.
    run.host.SendRaw("WaveLengthCount <vx|vx>CalibrationStart <vx|vx>");
    EXPECT_EQ(run.Until("ScanSpotStop"),
              (Messages{"Log received Command WaveLengthCount", "WaveLengthCount 31",
                        "Log received Command CalibrationStart", "Calibrating True", "DeviceBlocked True",
                        "Log received Command ScanSpotStop", "DeviceError 5 Instrument disconnected",
                        "DeviceConnected False", "Calibrating False", "CancelCalibration False",
                        "ScanSpotStop False"}));
    EXPECT_EQ(run.Exchange("GetSampleCount"), Messages{"GetSampleCount 0"});
    run.Quit();
    EXPECT_TRUE(CalibrationSteps(run).empty());
}

// A step that cannot run because a library function is missing: the run ends as a refused step
// does, and no later poll takes it for a finished one.
TEST(Calibration, AStepThatNeverRanEndsTheRunAsRefused) {
    struct Case {
        std::string missing;
        std::string before;  // a command that leads there
        Messages sent;       // what "CalibrationStart" sends after its own log message
        int status;          // the exit status after "Quit": stopping a scan mode needs ScanAbort
    };
    const Case cases[] = {
        {"ScanAbort",
         "ScanMode 1",
         {"Calibrating True", "DeviceBlocked True", "Log received Command ScanStop", "Calibrating False",
          "CancelCalibration False"},
         1},
        {"CalibrateStep",
         "",
         {"Calibrating True", "DeviceBlocked True", "Log received Command ScanSpotStop", "ScanSpotStop True",
          "CalibrationStart", "CalibrationPrompt Present white tile.", "Calibrating False",
          "CancelCalibration False"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        HelperRun run({.env = {{"SENVOLA_SDK_DIR", LibraryWithout(c.missing)}}});
        run.Connect();
        if (!c.before.empty()) run.Exchange(c.before, "ScanStatus");
        EXPECT_EQ(run.Exchange("CalibrationStart", "ScanStatus"), c.sent);
        // The missing function is still reported, on standard output.
        ASSERT_TRUE(run.host.Helper().WaitForStdoutLine(
            "DeviceError 4 Function " + c.missing + " not found in ", kTimeout, true));
        ASSERT_TRUE(TwoMorePasses(run));
        run.Exchange("GetSampleCount", "ScanStatus");
        const Messages& transcript = run.host.Transcript();
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "Calibrated"), 0);
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "Calibrating True"), 1);
        const Messages steps = CalibrationSteps(run);
        EXPECT_TRUE(steps.empty()) << steps.front();
        run.host.Send("Quit");
        run.ExpectOrderlyEnd(c.status);
    }
}

struct EarlyEnd {
    std::string name;
    std::string calibration;  // members of the scenario's calibration object
    std::string failures;     // the scenario's failures
    std::string last;         // the message that ends the run
    Messages sent;            // after the start of the run
};

void PrintTo(const EarlyEnd& end, std::ostream* out) { *out << end.name; }

class CalibrationEndsEarly : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(CalibrationEndsEarly, ReportsHowItEnded) {
    const auto& param = GetParam();
    HelperRun run({.scenario = R"({"calibration": {)" + param.calibration + R"(}, "failures": [)" +
                               param.failures + "]}"});
    EXPECT_EQ(CalibrationRun(run, param.last), param.sent);
    run.Quit();
}

const std::string kWhiteDone = R"("stepProgress": {"White": [{"code": 1, "polls": 1}, {"code": 0}])";
const std::string kRefuseBlack =
    R"({"function": "CalibrateStep", "arg": "Black", "code": 8, "text": "Tile dirty"})";

INSTANTIATE_TEST_SUITE_P(
    Endings, CalibrationEndsEarly,
    ::testing::Values(
        EarlyEnd{"Cancelled",
                 kWhiteDone + R"(, "Black": [{"code": 1, "polls": 1}, {"code": 2}]})",
                 "",
                 "CancelCalibration",
                 {"CalibrationPrompt Present white tile.", "Calibrated",
                  "CalibrationPrompt Present black tile / Open door", "Calibrating False",
                  "CancelCalibration True"}},
        // The third progress read fails with a library error.
        EarlyEnd{"Failed",
                 kWhiteDone + R"(, "Black": [{"code": 1}]})",
                 R"({"function": "GetCalProgress", "calls": [4], "result": -1, "code": 9, "text": "Lamp"})",
                 "CancelCalibration",
                 {"CalibrationPrompt Present white tile.", "Calibrated",
                  "CalibrationPrompt Present black tile / Open door", "Calibrating False",
                  "DeviceError 9 Lamp", "CancelCalibration False"}},
        // The poll that started the refused step tells no second "Calibrating False".
        EarlyEnd{"RefusedOnTheInstrument",
                 kWhiteDone + "}",
                 kRefuseBlack,
                 "CancelCalibration",
                 {"CalibrationPrompt Present white tile.", "Calibrated",
                  "CalibrationPrompt Present black tile / Open door", "Calibrating False",
                  "DeviceError 8 Tile dirty", "CancelCalibration False"}},
        // A progress code of -1 that leaves no library error behind has nothing to report.
        EarlyEnd{"FailedWithoutAnError",
                 kWhiteDone + R"(, "Black": [{"code": 1, "polls": 1}, {"code": -1}]})",
                 "",
                 "CancelCalibration",
                 {"CalibrationPrompt Present white tile.", "Calibrated",
                  "CalibrationPrompt Present black tile / Open door", "Calibrating False",
                  "CancelCalibration False"}},
        EarlyEnd{"RefusedInSoftware",
                 R"("mode": "Software")",
                 kRefuseBlack,
                 "CancelCalibration",
                 {"CalibrationPrompt Present white tile.", "CalibrationPrompt Present black tile / Open door",
                  "Calibrating False", "DeviceError 8 Tile dirty", "CancelCalibration False"}}),
    [](const auto& info) { return info.param.name; });

// The library's error text missing, the report of a refused or failed step fails: the run still
// ends with one "Calibrating False" and one "CancelCalibration False", then the missing function is
// reported as any is, on standard output. Met in the status poll it ends the helper; met inside
// "CalibrationStart" it ends only the command.
TEST(Calibration, AnEndingIsWholeWhenItsErrorReportFails) {
    const Messages twoPrompts = {"CalibrationPrompt Present white tile.",
                                 "CalibrationPrompt Present black tile / Open door"};
    const Messages throughThePoll = {"CalibrationPrompt Present white tile.", "Calibrated",
                                     "CalibrationPrompt Present black tile / Open door"};
    const Messages ending = {"Calibrating False", "CancelCalibration False"};
    struct Case {
        std::string name;
        std::string calibration;  // members of the scenario's calibration object
        std::string failure;      // the scenario's failure that leaves an error code behind
        Messages steps;           // after the run's start, before its ending
        int status;
    };
    const Case cases[] = {
        {"refused on the instrument", kWhiteDone + "}", kRefuseBlack, throughThePoll, 1},
        {"refused in software", R"("mode": "Software")", kRefuseBlack, twoPrompts, 0},
        {"failed on the instrument", kWhiteDone + R"(, "Black": [{"code": 1}]})",
         R"({"function": "GetCalProgress", "calls": [4], "result": -1, "code": 9, "text": "Lamp"})",
         throughThePoll, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperRun run(
            {.scenario = R"({"calibration": {)" + c.calibration + R"(}, "failures": [)" + c.failure + "]}",
             .env = {{"SENVOLA_SDK_DIR", LibraryWithout("GetLastErrorString")}}});
        run.Connect();
        run.Command("CalibrationStart", "CancelCalibration");
        ASSERT_TRUE(run.host.Helper().WaitForStdoutLine(
            "DeviceError 4 Function GetLastErrorString not found in ", kTimeout, true));
        if (c.status == 0) {
            EXPECT_EQ(run.Exchange("GetSampleCount"), Messages{"GetSampleCount 0"});
            run.host.Send("Quit");
        }
        run.ExpectOrderlyEnd(c.status);
        // Everything the helper sent, to its last message.
        EXPECT_TRUE(run.host.WaitForClose(kTimeout));
        const Messages& transcript = run.host.Transcript();
        Messages expected = {"CalibrationStart"};
        expected.insert(expected.end(), c.steps.begin(), c.steps.end());
        expected.insert(expected.end(), ending.begin(), ending.end());
        EXPECT_NE(std::search(transcript.begin(), transcript.end(), expected.begin(), expected.end()),
                  transcript.end());
        for (const std::string& message : ending) {
            EXPECT_EQ(std::count(transcript.begin(), transcript.end(), message), 1) << message;
        }
    }
}

}  // namespace
}  // namespace exacte2e
