// The dispatcher's arms, run against a scripted device object.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "runtime/EventLoop.h"
#include "tests/exact/FakeDevice.h"

namespace {

using Messages = std::vector<std::string>;

// Dispatch runs one line through the device's handler and returns what it sent. A missing or
// unreadable number reads as 0, so "ScanMode" and "PatchWidth nan" echo 0, and SpectralSetName
// with no index names M0. An empty SetOption value leaves two blanks in the reply and "Aperture="
// in the actions.
TEST_F(DeviceTest, ArmsReplyWithTheirWordAndValues) {
    device->replies["MEAS GET FILTERPOSITION"] = "2";
    // The surrounding blanks and the line end are trimmed before the status is reported.
    device->replies["CalStatus GET"] = "  expires 2031\r\n";
    // Execute passes everything after its word, double blank included, as the command and reports
    // the reply as it came.
    device->replies["raw  text"] = "<00> done";
    struct Case {
        std::string line;
        Messages sent;
    };
    const Case cases[] = {
        {"ScanMode 3", {"ScanMode 3"}},
        {"ScanMode", {"ScanMode 0"}},
        {"PatchCount 12", {"PatchCount 12"}},
        {"PatchWidth 2.5", {"PatchWidth 2.5"}},
        {"PatchWidth nan", {"PatchWidth 0"}},
        {"PromptDelay 0.5", {"PromptDelay 0.5"}},
        {"AverageCount -1", {"AverageCount -1"}},
        {"AverageScanCount 4", {"AverageScanCount 4"}},
        {"SetSwitchPosition 2", {"SetSwitchPosition 2"}},
        {"SpectralSetName", {"SpectralSetName 0 M0"}},
        {"SpectralSetName 3", {"SpectralSetName 3 M3"}},
        {"SpectralSetCount", {"SpectralSetCount 4"}},
        {"GetOption Aperture", {"GetOption Aperture value-of-Aperture"}},
        {"SetOption Aperture", {"SetOption Aperture  True"}},
        {"SetOption Aperture 6mm", {"SetOption Aperture 6mm True"}},
        {"Execute raw  text", {"Execute <00> done"}},
        {"SubstrateScan True", {"SubstrateScan True"}},
        {"SubstrateScan yes", {"SubstrateScan False"}},
        {"ScanSpotStop", {"ScanSpotStop True"}},
        {"ScanStop", {"ScanStop True"}},
        {"ScanConfig 12 2.5", {"ScanConfig True"}},
        {"GetSwitchPosition", {"GetSwitchPosition 2"}},
        {"GetCalibrationStatus", {"GetCalibrationStatus expires 2031"}},
        {"ClearDisplay", {}},
        {"DeviceBlocked False", {"DeviceBlocked False"}},
        {"Prompt True", {}},
        {"IsM0M1Compliant", {"IsM0M1Compliant True"}},
        {"IsM0M1Compliant extra words", {"IsM0M1Compliant True"}},
        {"Quit", {}},
        // Words are matched whole; anything else is logged as unknown with the whole line.
        {"ScanSpotStopped now", {"Log eXact helper unknown command ScanSpotStopped now"}},
        {"", {"Log eXact helper unknown command "}},
        {" ScanMode 3", {"Log eXact helper unknown command  ScanMode 3"}},
    };
    // This is set after the table but before any dispatch, so the compliance cases see a reply of
    // 1.
    device->replies["IsM0M1Compliant"] = "1";
    for (const auto& c : cases) EXPECT_EQ(Dispatch(c.line), c.sent) << c.line;

    // GetSwitchPosition stored the reply 2, SetSwitchPosition stored the desired 2 and ScanConfig
    // stored the 12 patches. Quit only set QuitApp and sent nothing. ScanStop's ScanAbort and
    // ScanConfig's formatted call are among the recorded actions.
    EXPECT_EQ(device->mSwitchPosition, 2);
    EXPECT_EQ(device->ExpectedPatches(), 12);
    EXPECT_EQ(device->DesiredSwitchPosition(), 2);
    EXPECT_TRUE(app.QuitApp);
    EXPECT_EQ(device->actions, (Messages{"SetOption Aperture=", "SetOption Aperture=6mm", "ScanAbort",
                                         "ScanConfig 12 2.500000"}));
}

TEST_F(DeviceTest, ComplianceIsAskedOnlyFromInterfaceVersion12) {
    device->replies["IsM0M1Compliant"] = "1";
    device->interfaceVersion = "1.10";  // reads as 1.1
    // Below 1.2 no command is sent, and the stored answer, false on a new object, stands.
    EXPECT_EQ(Dispatch("IsM0M1Compliant"), Messages{"IsM0M1Compliant False"});
    EXPECT_TRUE(device->commands.empty());

    // The cached version is zeroed before the string changes, so the 1.2 value is the one
    // consulted.
    device->mInterfaceVersion = 0;
    device->interfaceVersion = "1.2";
    EXPECT_EQ(Dispatch("IsM0M1Compliant"), Messages{"IsM0M1Compliant True"});
    device->replies["IsM0M1Compliant"] = "1 ";  // the whole reply must be "1"
    EXPECT_EQ(Dispatch("IsM0M1Compliant"), Messages{"IsM0M1Compliant False"});

    // Below 1.2 the answer stored last is kept.
    device->replies["IsM0M1Compliant"] = "1";
    // This call stores True, and lowering the cached version afterwards returns that answer
    // without asking.
    Dispatch("IsM0M1Compliant");
    device->mInterfaceVersion = 1.1;
    EXPECT_EQ(Dispatch("IsM0M1Compliant"), Messages{"IsM0M1Compliant True"});
}

// A successful start sends the set names, their count and a nested GetSwitchPosition, logged as a
// received command, before its own True. A second start while that mode runs sends nothing.
TEST_F(DeviceTest, ModeStartsReportNamesAndSwitchAndAreRefusedWhileRunning) {
    device->replies["MEAS GET FILTERPOSITION"] = "1";
    const Messages started = {"GotSpectralSetNames M0;M1;M2;M3", "SpectralSetCount 4",
                              "Log received Command GetSwitchPosition", "GetSwitchPosition 1"};
    Messages spot = started;
    spot.push_back("ScanSpot True");
    EXPECT_EQ(Dispatch("ScanSpot"), spot);
    EXPECT_TRUE(device->SpotRunning);
    EXPECT_EQ(Dispatch("ScanSpot"), Messages{});

    Messages scan = started;
    scan.push_back("ScanStart True");
    EXPECT_EQ(Dispatch("ScanStart"), scan);
    EXPECT_EQ(Dispatch("ScanStart"), Messages{});

    // A failed start reports nothing but its result.
    device->SpotRunning = false;
    device->replies["Menu Go SpotOpen"] = "<01>";
    EXPECT_EQ(Dispatch("ScanSpot"), Messages{"ScanSpot False"});
}

// The list is echoed first and then split at semicolons into the expected measurements. With no
// argument the list is empty.
TEST_F(DeviceTest, MeasurementModeStoresTheListAndReportsAfterItsReply) {
    device->replies["MEAS GET FILTERPOSITION"] = "0";
    EXPECT_EQ(Dispatch("MeasurementMode M0;M1"),
              (Messages{"MeasurementMode M0;M1", "GotSpectralSetNames M0;M1;M2;M3", "SpectralSetCount 4",
                        "Log received Command GetSwitchPosition", "GetSwitchPosition 0"}));
    EXPECT_EQ(device->ExpectedMeasurements(), (Messages{"M0", "M1"}));

    Dispatch("MeasurementMode");
    EXPECT_TRUE(device->ExpectedMeasurements().empty());

    // Without an instrument the switch reading ends the helper, after the reply.
    device->connected = false;
    // The Quit comes inside the nested GetSwitchPosition, before its answer of -1.
    EXPECT_EQ(Dispatch("MeasurementMode M2"),
              (Messages{"MeasurementMode M2", "GotSpectralSetNames M0;M1;M2;M3", "SpectralSetCount 4",
                        "Log received Command GetSwitchPosition", "Quit", "GetSwitchPosition -1"}));
    EXPECT_TRUE(app.QuitApp);
}

// Without an instrument each query sends Quit before its negative answer and sends no instrument
// command, and StartSubstrate unblocks first. QuitApp is reset for each case so that each one must
// set it anew.
TEST_F(DeviceTest, QuittingFormQueriesEndTheHelperWithoutAnInstrument) {
    device->connected = false;
    struct Case {
        std::string line;
        Messages sent;
    };
    const Case cases[] = {
        {"DeviceConnected", {"Quit", "DeviceConnected False"}},
        {"GetSwitchPosition", {"Quit", "GetSwitchPosition -1"}},
        {"StartSubstrate", {"DeviceBlocked False", "Quit", "StartSubstrate False"}},
    };
    for (const auto& c : cases) {
        app.QuitApp = false;
        EXPECT_EQ(Dispatch(c.line), c.sent) << c.line;
        EXPECT_TRUE(app.QuitApp) << c.line;
    }
    EXPECT_TRUE(device->commands.empty());
}

// A "Quit" line lets what is pending run for a while before the helper ends. "Quit"s met in that
// while run in it one after the other, not each inside the one before.
TEST_F(DeviceTest, QuitLinesThatKeepComingNestNoLevelEach) {
    constexpr int kQuits = 3;
    auto& loop = rt::EventLoop::Main();
    int ran = 0;
    int deepest = 0;
    // It schedules its next run before handling Quit, so a call is pending each time the Quit
    // handler lets pending work run.
    std::function<void()> quitAgain = [&] {
        deepest = std::max(deepest, loop.Depth());
        if (++ran < kQuits) loop.CallLater(quitAgain);
        device->InputThreadHandler("Quit");
    };
    loop.CallLater(quitAgain);
    device->InputThreadHandler("Quit");
    EXPECT_EQ(ran, kQuits);
    // Depth stays 1 for every run: the later Quits run in the first Quit's loop, not inside one
    // another.
    EXPECT_EQ(deepest, 1);
    // Besides what else was pending (the device's own opening of its socket).
    EXPECT_EQ(std::count(device->messages.begin(), device->messages.end(), "Quit"), kQuits + 1);
    EXPECT_TRUE(app.QuitApp);
}

TEST_F(DeviceTest, PaperTaskListSendsItsSecondCommandOnlyAfterTheFirstSucceeded) {
    // The filter position read first is passed on unchanged as the paper task-list argument.
    device->replies["MEAS GET FILTERPOSITION"] = "-3";
    EXPECT_EQ(Dispatch("StartSubstrate"), (Messages{"DeviceBlocked False", "StartSubstrate True"}));
    EXPECT_EQ(device->commands,
              (Messages{"MEAS GET FILTERPOSITION", "TASKLISTPAPER SET -3", "menu go tasklistpaper"}));

    device->commands.clear();
    // The reply <02> fails the first command, so the error code and text are reported and the menu
    // command is never sent.
    device->replies["TASKLISTPAPER SET -3"] = "<02>";
    device->errorCode = 7;
    device->errorText = "refused";
    EXPECT_EQ(Dispatch("StartSubstrate"),
              (Messages{"DeviceBlocked False", "DeviceError 7 refused", "StartSubstrate False"}));
    EXPECT_EQ(device->commands, (Messages{"MEAS GET FILTERPOSITION", "TASKLISTPAPER SET -3"}));
}

// WriteError reports only a non-zero code that differs from the last one reported. A zero in
// between does not reset it, so 5, 0, 5 reports once, while -6 in between lets 5 be reported
// again.
TEST_F(DeviceTest, ErrorsAreReportedOncePerNewNonZeroCode) {
    struct Step {
        int64_t code;
        Messages sent;
    };
    const Step steps[] = {
        {0, {}},
        {5, {"DeviceError 5 text"}},
        {5, {}},
        {0, {}},
        {5, {}},
        {-6, {"DeviceError -6 text"}},
        {5, {"DeviceError 5 text"}},
    };
    device->errorText = "text";
    for (const auto& step : steps) {
        device->errorCode = step.code;
        const size_t before = device->messages.size();
        device->WriteError();
        EXPECT_EQ(device->MessagesSince(before), step.sent) << step.code;
    }
    device->errorCode = 9;
    device->errorText = "";
    device->WriteError();
    // An empty text is still reported, leaving the blank after the code.
    EXPECT_EQ(device->messages.back(), "DeviceError 9 ");
}

}  // namespace
