// The device object's defaults, its echoing properties and the stop that blocking causes.

#include <gtest/gtest.h>

#include "tests/exact/FakeDevice.h"

namespace {

using Messages = std::vector<std::string>;

TEST_F(DeviceTest, NewObjectHasTheDocumentedDefaults) {
    EXPECT_EQ(device->CurrentMode(), 4);
    EXPECT_EQ(device->PatchWidth(), 8.0);
    EXPECT_EQ(device->ExpectedPatches(), 10);
    EXPECT_EQ(device->PromptDelay(), 0);
    EXPECT_EQ(device->AverageCount(), 0);
    EXPECT_EQ(device->AverageScanCount(), 0);
    EXPECT_EQ(device->mSwitchPosition, -2);
    EXPECT_EQ(device->DesiredSwitchPosition(), -1);
    EXPECT_EQ(device->laststatus, -1);
    EXPECT_EQ(device->lastmode, -2);
    EXPECT_EQ(device->ExpectedMeasurements(), (Messages{"M0", "M2", "M3"}));
    EXPECT_FALSE(device->ScanRunning || device->SpotRunning || device->isBlocked() ||
                 device->IsCalibrating() || device->isPaperScan() || device->mIsM0M1Compliant);
    EXPECT_FALSE(device->HasSocket());
    EXPECT_FALSE(device->HasRepeatTimer());
    EXPECT_TRUE(device->messages.empty());
    // Two calls return the same timer object, so settings made through one call persist.
    EXPECT_EQ(&device->RepeatTimer(), &device->RepeatTimer());
    EXPECT_EQ(device->RepeatTimer().Period(), 15000);
    EXPECT_FALSE(device->RepeatTimer().Enabled());
}

// Each setter sends its echo even when the value is unchanged. SwitchPosition sends nothing and
// leaves mSwitchPosition at its default.
TEST_F(DeviceTest, EveryAssignmentIsEchoedEvenWhenUnchanged) {
    device->CurrentMode(4);
    device->CurrentMode(7);
    device->IsCalibrating(true);
    device->IsCalibrating(true);
    device->PromptDelay(2.5);
    device->SwitchPosition(5);
    EXPECT_EQ(device->messages, (Messages{"ScanMode 4", "ScanMode 7", "Calibrating True", "Calibrating True",
                                          "PromptDelay 2.5"}));
    EXPECT_EQ(device->CurrentMode(), 7);
    EXPECT_EQ(device->mSwitchPosition, -2);
}

// Blocking stops the working mode by dispatching stop commands, seen as "Log received Command"
// lines. Modes 1 and 3 get ScanStop before ScanSpotStop, and every other tested mode gets only
// ScanSpotStop. Both running flags are set before each block so that their clearing shows.
// Blocking twice repeats the stops instead of skipping them.
TEST_F(DeviceTest, BlockingStopsTheWorkingModeThroughTheDispatcher) {
    const Messages spotStop = {"Log received Command ScanSpotStop", "ScanSpotStop True"};
    Messages scanStop = {"Log received Command ScanStop", "ScanStop True"};
    scanStop.insert(scanStop.end(), spotStop.begin(), spotStop.end());
    struct Case {
        int64_t mode;
        Messages stops;
    };
    const Case cases[] = {{4, spotStop}, {0, spotStop}, {2, spotStop},
                          {1, scanStop}, {3, scanStop}, {9, spotStop}};
    for (const auto& c : cases) {
        device->mCurrentMode = c.mode;
        for (int twice = 0; twice < 2; ++twice) {
            device->ScanRunning = device->SpotRunning = true;
            const size_t before = device->messages.size();
            device->isBlocked(true);
            Messages expected{"DeviceBlocked True"};
            expected.insert(expected.end(), c.stops.begin(), c.stops.end());
            EXPECT_EQ(device->MessagesSince(before), expected) << c.mode;
            EXPECT_FALSE(device->ScanRunning || device->SpotRunning) << c.mode;
        }
    }
    const size_t before = device->messages.size();
    // Unblocking sends only its echo and stops nothing.
    device->isBlocked(false);
    EXPECT_EQ(device->MessagesSince(before), Messages{"DeviceBlocked False"});
    EXPECT_FALSE(device->isBlocked());
}

TEST_F(DeviceTest, SpotModeCommandsKeepTheirFlagsOnFailure) {
    device->replies["Menu Go SpotOpen"] = "<00>\r\n";  // only the whole reply "<00>" is success
    device->ScanRunning = true;
    // A failed open leaves both flags as they were, so the scan still counts as running.
    EXPECT_FALSE(device->SpotStart());
    EXPECT_TRUE(device->ScanRunning);
    EXPECT_FALSE(device->SpotRunning);

    device->replies.erase("Menu Go SpotOpen");
    // The default reply opens it, and the flags swap from scan to spot.
    EXPECT_TRUE(device->SpotStart());
    EXPECT_FALSE(device->ScanRunning);
    EXPECT_TRUE(device->SpotRunning);
    EXPECT_FALSE(device->SpotStart());  // already open: nothing sent

    // An empty reply also fails the stop and keeps SpotRunning set.
    device->replies["Menu Go SpotClosed"] = "";
    EXPECT_FALSE(device->SpotStop());
    EXPECT_TRUE(device->SpotRunning);
    device->SpotRunning = false;
    EXPECT_FALSE(device->SpotStop());  // sent even when no spot mode is open
    // The already-open call is absent, so two opens and two closes reach the instrument.
    EXPECT_EQ(device->commands,
              (Messages{"Menu Go SpotOpen", "Menu Go SpotOpen", "Menu Go SpotClosed", "Menu Go SpotClosed"}));
}

// Modes 1 and 3 start a scan configured from the defaults, 10 patches of width 8, through the scan
// actions and with no instrument command. A paper scan in mode 1, or any other mode, opens the
// spot mode instead.
TEST_F(DeviceTest, StartCurrentModeOpensTheSpotModeUnlessAScanIsChosen) {
    struct Case {
        int64_t mode;
        bool paper;
        Messages commands;
        Messages actions;
    };
    const Case cases[] = {
        {1, false, {}, {"ScanConfig 10 8.000000", "ScanStart"}},
        {3, false, {}, {"ScanConfig 10 8.000000", "ScanStart"}},
        {1, true, {"Menu Go SpotOpen"}, {}},
        {0, false, {"Menu Go SpotOpen"}, {}},
        {4, false, {"Menu Go SpotOpen"}, {}},
    };
    for (const auto& c : cases) {
        device->mCurrentMode = c.mode;
        device->misPaperScan = c.paper;
        // Flags and logs are reset for each case, so each start begins with nothing open and
        // nothing recorded.
        device->SpotRunning = device->ScanRunning = false;
        device->commands.clear();
        device->actions.clear();
        device->StartCurrentMode();
        EXPECT_EQ(device->commands, c.commands) << c.mode;
        EXPECT_EQ(device->actions, c.actions) << c.mode;
    }
}

}  // namespace
