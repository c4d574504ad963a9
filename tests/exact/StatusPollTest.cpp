// The status poll and the calibration steps, run against a scripted device object.

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <stdexcept>

#include "runtime/Text.h"
#include "tests/exact/FakeDevice.h"

namespace {

using Messages = std::vector<std::string>;

// Adds the poll's and the calibration's library answers to the scripted device.
class PollDevice : public FakeDevice {
  public:
    // Scripted answer of IsDataReady; the calls themselves are recorded in actions.
    bool dataReady = false;
    // Status that ScanGetStatus returns; the poll compares it with laststatus to decide whether
    // anything is reported.
    int64_t scanStatus = 0;
    int64_t scanCount = 0;
    // Scripted code of GetCalProgress; the progress test changes it case by case.
    int64_t calProgress = 1;
    std::string calMode = "Instrument";
    // Names of the calibration steps that CalibrateStep refuses; every other step succeeds.
    std::set<std::string> refusedSteps;
    // When false, Measure writes the device's scripted error before returning false.
    bool measureSucceeds = true;

    bool IsDataReady() override {
        actions.push_back("IsDataReady");
        return dataReady;
    }
    int64_t ScanGetStatus() override {
        actions.push_back("ScanGetStatus");
        return scanStatus;
    }
    int64_t ScanGetCount() override { return scanCount; }
    int64_t GetCalProgress() override { return calProgress; }
    // Also stores the answer in mgetcalmode, as the device's own read would.
    std::string GetCalMode() override { return mgetcalmode = calMode; }
    bool CalibrateStep(const std::string& step) override {
        actions.push_back("CalibrateStep " + step);
        return !refusedSteps.contains(step);
    }
    bool Measure() override {
        actions.push_back("Measure");
        if (!measureSucceeds) WriteError();
        return measureSucceeds;
    }
};

// SetUp gives the device two spectral sets, M0 and M2, with one spot percentage per set, and three
// scans of two texts each.
struct PollTest : ::testing::Test {
    exact::App app{0};
    std::shared_ptr<PollDevice> device = exact::XRiteDevice::Create<PollDevice>();

    void SetUp() override {
        device->setNames = {"M0", "M2"};
        device->spotPercent = {{10}, {20}};
        device->scanTexts = {{"1", "2"}, {"3", "4"}, {"5", "6"}};
    }

    // One pass; gives what it sent, with measurement payloads cut to their word and whether
    // they carry the paper tag.
    Messages Pass() {
        // Only the messages sent after this point belong to the pass.
        const size_t before = device->messages.size();
        device->CheckStatus();
        Messages sent;
        for (auto message : device->MessagesSince(before)) {
            // A measurement message is cut to its word, with " Paper" added when its JSON carries
            // the paper tag. After one word matches, the other no longer can, so each message is
            // rewritten at most once.
            for (std::string word : {"SpotData", "ScanData"}) {
                if (!message.starts_with(word)) continue;
                const bool paper = message.find("\"Special\":\"Paper\"") != std::string::npos;
                message = word + (paper ? " Paper" : "");
            }
            sent.push_back(message);
        }
        return sent;
    }
};

// With the instrument gone, a pass sends nothing and asks the library nothing, even in mode 1
// during a calibration.
TEST_F(PollTest, WithoutAnInstrumentOnlyTheConnectionIsAsked) {
    device->connected = false;
    device->mCurrentMode = 1;
    device->mIsCalibrating = true;
    EXPECT_EQ(Pass(), Messages{});
    EXPECT_TRUE(device->commands.empty());
    EXPECT_TRUE(device->actions.empty());
}

// The first reading of 2 only sets mSwitchPosition. A repeated 2 or 3 stays quiet, while each
// change (2 to 3, then 3 to 0) is reported once.
TEST_F(PollTest, SwitchPositionIsReportedOnChangeButNotOnItsFirstReading) {
    const std::pair<std::string, Messages> readings[] = {
        {"2", {}}, {"2", {}}, {"3", {"GetSwitchPosition 3"}}, {"3", {}}, {"0", {"GetSwitchPosition 0"}}};
    for (const auto& [reply, sent] : readings) {
        device->replies["MEAS GET FILTERPOSITION"] = reply;
        EXPECT_EQ(Pass(), sent) << reply;
        EXPECT_EQ(device->mSwitchPosition, rt::TextToInt64(reply));
    }
    // Mode 4 reads neither data nor scan status.
    EXPECT_TRUE(device->actions.empty());
}

// Mode 2 asks IsDataReady on every pass and never asks for scan status. Ready data goes out as one
// SpotData, tagged only while misPaperScan is set.
TEST_F(PollTest, SpotModesHandOverReadyDataTaggedByThePaperFlag) {
    device->mCurrentMode = 2;
    device->dataReady = true;
    EXPECT_EQ(Pass(), (Messages{"Log Spot available in Data Ready", "SpotData"}));
    device->misPaperScan = true;
    EXPECT_EQ(Pass(), (Messages{"Log Spot available in Data Ready", "SpotData Paper"}));
    device->dataReady = false;
    EXPECT_EQ(Pass(), Messages{});
    EXPECT_EQ(std::count(device->actions.begin(), device->actions.end(), "ScanGetStatus"), 0);
}

// before is the status the last pass saw. An unchanged status sends nothing, while a changed one
// is reported and then acted on by the scan count. For example, 2 then 0 with count 3 fetches
// three scans in idle mode, and count 1 gives one spot instead. The unknown 7 gets only a log
// line, yet still becomes laststatus.
TEST_F(PollTest, ScanStatusIsActedOnWhenItDiffersFromTheOneBefore) {
    struct Case {
        int64_t before;
        int64_t status;
        int64_t count;
        bool paper;
        Messages sent;
    };
    const Case cases[] = {
        {1, 1, 3, false, {}},
        {1, 0, 3, false, {"ScanStatus 0"}},
        {2, 0, 0, false, {"ScanStatus 0"}},
        {2,
         0,
         3,
         false,
         {"ScanStatus 0", "Log 3 Scans available in idle mode", "Log Got 3 Spectral sets", "ScanData"}},
        {2, 0, 1, false, {"ScanStatus 0", "Log Spot available", "SpotData"}},
        {2, 0, 5, true, {"ScanStatus 0", "Log Spot available", "SpotData Paper"}},
        {0, 3, 0, false, {"ScanStatus 3", "Log Scan complete, but no data available"}},
        {0, 3, 1, true, {"ScanStatus 3", "Log Spot available in scancomplete", "SpotData Paper"}},
        // Scans are fetched without the paper tag whatever the flag says.
        {0,
         3,
         2,
         true,
         {"ScanStatus 3", "Log 2 Scans available in scancomplete", "Log Got 2 Spectral sets", "ScanData"}},
        {0, -1, 0, false, {"ScanStatus -1"}},
        {0, 1, 0, false, {"ScanStatus 1"}},
        {0, 2, 0, false, {"ScanStatus 2"}},
        {0, 4, 0, false, {"ScanStatus 4"}},
        {0, 7, 0, false, {"Log Unknown Scan state: 7"}},
    };
    device->replies["MEAS GET FILTERPOSITION"] = "0";
    device->mSwitchPosition = 0;
    device->mCurrentMode = 1;
    for (const auto& c : cases) {
        device->laststatus = c.before;
        device->scanStatus = c.status;
        device->scanCount = c.count;
        device->misPaperScan = c.paper;
        // Reset for every case, so each one starts with a scan marked running.
        device->ScanRunning = true;
        device->actions.clear();
        EXPECT_EQ(Pass(), c.sent) << c.before << " then " << c.status;
        EXPECT_EQ(device->laststatus, c.status);
        // Status 3 asks for a new scan, which is refused while the last one is still in force.
        EXPECT_EQ(std::count(device->actions.begin(), device->actions.end(), "ScanStart"),
                  c.status == 3 ? 1 : 0);
    }
}

// Mode 3 measures paper on status 5 and counts pending measurements in TaskListPaperCount. The
// first measurement fails and leaves the count at 1. The second pass hands over the paper spot,
// reports status 1 and reopens the spot mode. The third measures again and brings the count to 0.
// The fourth hands over the second spot and only then reports status 5.
TEST_F(PollTest, SubstrateStepsMeasurePaperInPairs) {
    device->mCurrentMode = 3;
    device->misPaperScan = true;
    device->errorCode = 6;
    device->errorText = "No spot";
    device->replies["Menu Go SpotOpen"] = "<06>";

    // The status-5 arm reports a refused spot mode and a failed measurement, and goes on.
    device->scanStatus = 5;
    device->measureSucceeds = false;
    EXPECT_EQ(Pass(),
              (Messages{"Log Calling SpotStart", "DeviceError 6 No spot", "Log Starting Measurement"}));
    EXPECT_EQ(device->TaskListPaperCount, 1);

    // Paper data of the first of the pair: the spot mode is opened for the second.
    device->replies.erase("Menu Go SpotOpen");
    device->measureSucceeds = true;
    device->dataReady = true;
    device->scanStatus = 1;
    // Cleared so the check below sees only the commands of this pass.
    device->commands.clear();
    EXPECT_EQ(Pass(), (Messages{"Log Paper Spot available in Data Ready", "SpotData Paper", "ScanStatus 1"}));
    EXPECT_EQ(device->commands,
              (Messages{"MEAS GET FILTERPOSITION", "Sample Clear All", "Menu Go SpotOpen"}));

    device->dataReady = false;
    device->scanStatus = 5;
    EXPECT_EQ(Pass(), (Messages{"Log Calling SpotStart", "Log Starting Measurement"}));
    EXPECT_EQ(device->TaskListPaperCount, 0);

    // The second of the pair: now the main application hears of the substrate step.
    device->dataReady = true;
    EXPECT_EQ(Pass(), (Messages{"Log Paper Spot available in Data Ready", "SpotData Paper", "ScanStatus 5"}));
    EXPECT_EQ(std::count(device->actions.begin(), device->actions.end(), "Measure"), 2);
}

// before is lastmode and code is the new progress. An unchanged code sends nothing. Code 0 ends
// the current step and prompts the next one, or ends the run when no step is left. Codes 2, -1 and
// 7 end the run with a cancel report, true only for 2. In every case lastmode takes the new code.
TEST_F(PollTest, CalibrationProgressIsActedOnWhenItChanges) {
    struct Case {
        int64_t before;
        int64_t code;
        std::string steps;
        Messages sent;
        bool stillCalibrating;
    };
    const Case cases[] = {
        {-2, 1, "White;Black", {}, true},
        {1, 1, "White;Black", {}, true},
        // A new run whose first code equals the last one of the run before waits for a change.
        {0, 0, "White;Black", {}, true},
        {1, 0, "White;Black", {"Calibrated", "CalibrationPrompt Present black tile / Open door"}, true},
        {1, 0, "White", {"Calibrated", "Calibrating False", "Calibrating False"}, false},
        {1, 2, "White;Black", {"Calibrating False", "CancelCalibration True"}, false},
        {1, -1, "White;Black", {"Calibrating False", "DeviceError 9 Lamp", "CancelCalibration False"}, false},
        {1, 7, "White;Black", {"Calibrating False", "CancelCalibration False"}, false},
    };
    device->replies["MEAS GET FILTERPOSITION"] = "0";
    device->mSwitchPosition = 0;
    device->errorText = "Lamp";
    for (const auto& c : cases) {
        device->mIsCalibrating = true;
        device->CurrentCalibrationStep = 0;
        device->mgetcalSteps = c.steps;
        device->lastmode = c.before;
        device->calProgress = c.code;
        // Only the -1 case has an error to report, and LastReportedErrorCode is reset so every
        // case starts with no error reported.
        device->errorCode = c.code == -1 ? 9 : 0;
        device->LastReportedErrorCode = 0;
        EXPECT_EQ(Pass(), c.sent) << c.before << " then " << c.code;
        EXPECT_EQ(device->lastmode, c.code);
        EXPECT_EQ(device->IsCalibrating(), c.stillCalibrating);
        if (!c.stillCalibrating) {
            EXPECT_EQ(device->CurrentCalibrationStep, -1);
        }
    }
}

// Every run first blocks the device, stops the working mode and announces the start. The mode is
// compared without case, since "software" acts like "Software". A software run prompts each step
// in order and stops at a refused one. An instrument run stops after its first prompt and stays
// calibrating. An empty list fails, while ";" gives two empty, unknown steps and succeeds.
TEST_F(PollTest, StartCalibrationWalksTheStepList) {
    const Messages start = {"Calibrating True", "DeviceBlocked True", "Log received Command ScanSpotStop",
                            "ScanSpotStop True", "CalibrationStart"};
    struct Case {
        std::string steps;
        std::string mode;
        std::set<std::string> refused;
        bool result;
        Messages sent;  // after the start
    };
    const Case cases[] = {
        {"White",
         "Software",
         {},
         true,
         {"CalibrationPrompt Present white tile.", "Calibrating False", "Calibrated"}},
        {"UV1;UV2;Auto",
         "software",
         {},
         true,
         {"CalibrationPrompt Present UV calibration tile.", "CalibrationPrompt Present UV verification tile.",
          "CalibrationPrompt Please wait for the instrument to finish calibration.", "Calibrating False",
          "Calibrated"}},
        {"White;Black;Auto",
         "Software",
         {"Black"},
         false,
         {"CalibrationPrompt Present white tile.", "CalibrationPrompt Present black tile / Open door",
          "Calibrating False", "DeviceError 8 Tile dirty", "CancelCalibration False"}},
        {"White;Black",
         "Instrument",
         {"White"},
         false,
         {"CalibrationPrompt Present white tile.", "Calibrating False", "DeviceError 8 Tile dirty",
          "CancelCalibration False"}},
        {"White;Black", "Instrument", {}, true, {"CalibrationPrompt Present white tile."}},
        {"", "Software", {}, false, {"Calibrating False"}},
        {";",
         "Software",
         {},
         true,
         {"CalibrationPrompt Unknown Calibration step: ", "CalibrationPrompt Unknown Calibration step: ",
          "Calibrating False", "Calibrated"}},
    };
    device->errorText = "Tile dirty";
    for (const auto& c : cases) {
        device->mgetcalSteps = c.steps;
        device->calMode = c.mode;
        device->refusedSteps = c.refused;
        device->errorCode = c.refused.empty() ? 0 : 8;
        device->LastReportedErrorCode = 0;
        device->CurrentCalibrationStep = 5;
        const size_t before = device->messages.size();
        EXPECT_EQ(device->StartCalibration(), c.result) << c.steps;
        Messages expected = start;
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(device->MessagesSince(before), expected) << c.steps;
        EXPECT_TRUE(device->isBlocked());
        EXPECT_EQ(device->IsCalibrating(), c.mode == "Instrument" && c.result) << c.steps;
    }
}

// The run's stop of the working mode can meet the instrument lost, whose connection test ends the
// run, and then fail: the run is ended once, and the error still leaves the command.
TEST(StartCalibration, ARunEndedInsideItsStopOfTheModeIsNotEndedAgain) {
    // The stop of the mode ends the run itself and then throws. The expected messages show
    // StartCalibration sends no second end and lets the exception leave the call.
    struct LosingDevice : PollDevice {
        bool SpotStop() override {
            IsCalibrating(false);
            WriteToMain({"CancelCalibration", "False"});
            throw std::runtime_error("the report of the loss failed");
        }
    };
    exact::App app{0};
    const auto device = exact::XRiteDevice::Create<LosingDevice>();
    EXPECT_THROW(device->StartCalibration(), std::runtime_error);
    EXPECT_EQ(device->messages,
              (Messages{"Calibrating True", "DeviceBlocked True", "Log received Command ScanSpotStop",
                        "Calibrating False", "CancelCalibration False"}));
    EXPECT_FALSE(device->IsCalibrating());
}

// The first mode read gives "Software" and every later read gives "Instrument". The white step
// runs in software, and the black step is only prompted. The run then stays at step 1, still
// calibrating.
TEST_F(PollTest, ModeIsReadAgainAtEveryStep) {
    // Software for the first step, then the instrument takes over: the run waits for the poll and
    // is not reported finished.
    struct ModeSwitchingDevice : PollDevice {
        int reads = 0;
        std::string GetCalMode() override { return ++reads == 1 ? "Software" : "Instrument"; }
    };
    auto switching = exact::XRiteDevice::Create<ModeSwitchingDevice>();
    switching->mgetcalSteps = "White;Black";
    EXPECT_TRUE(switching->StartCalibration());
    EXPECT_EQ(switching->messages.back(), "CalibrationPrompt Present black tile / Open door");
    EXPECT_EQ(switching->CurrentCalibrationStep, 1);
    EXPECT_TRUE(switching->IsCalibrating());
}

// Codes 0, 1 and 2 map to themselves and -1 maps to 3. Any other code maps to 0 and logs one line,
// as 7 and -2 show.
TEST_F(PollTest, ProgressCodesMapOntoCalibrationStatus) {
    const std::pair<int64_t, int64_t> codes[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 3}, {7, 0}, {-2, 0}};
    for (const auto& [code, status] : codes) EXPECT_EQ(device->CalibrationStatusOf(code), status) << code;
    EXPECT_EQ(device->messages, (Messages{"Log unknown Cal Progress 7", "Log unknown Cal Progress -2"}));
}

}  // namespace
