// Display prompts: the command sent, the blocking of the working mode and the timed return.

#include <gtest/gtest.h>

#include "tests/exact/FakeDevice.h"

namespace {

using Messages = std::vector<std::string>;

TEST_F(DeviceTest, PromptTextIsEscapedLoggedAndShown) {
    device->mCurrentMode = 0;
    EXPECT_TRUE(device->Prompt("  Place sample\r\non table\n", false, 0));
    const std::string escaped = "Place\\u0020sample\\u000Don\\u0020table";
    EXPECT_EQ(device->messages, Messages{"Log Converted string: " + escaped});
    EXPECT_EQ(device->commands, (Messages{"MENU Prompt DISPLAY " + escaped, "Menu Go SpotOpen"}));
}

// Each case sets the block state before the call and lists only what follows the fixed
// converted-string log and display command.
TEST_F(DeviceTest, PromptBlocksAndReturnsToTheWorkingModeAsAskedFor) {
    const Messages shown = {"MENU Prompt DISPLAY Hi"};
    const Messages spotStop = {"Log received Command ScanSpotStop", "ScanSpotStop True"};
    struct Case {
        bool block;
        double delay;
        bool blockedBefore;
        Messages messages;  // after the converted-string log
        Messages commands;  // after the display command
        bool blockedAfter;
    };
    const Case cases[] = {
        // Blocking without a wait: the text stays, the mode stays stopped.
        {true, 0, false, {"DeviceBlocked True", spotStop[0], spotStop[1]}, {"Menu Go SpotClosed"}, true},
        // Blocking again while blocked only closes the spot mode.
        {true, 0, true, {}, {"Menu Go SpotClosed"}, true},
        // Blocking with a wait: display cleared, block lifted, mode started again.
        {true,
         0.01,
         false,
         {"DeviceBlocked True", spotStop[0], spotStop[1], "Log Prompt sleep completed",
          "DeviceBlocked False"},
         {"Menu Go SpotClosed", "MENU Prompt CLEAR", "Menu Go SpotOpen"},
         false},
        // Neither: a block is lifted only when set, and the mode starts again.
        {false, 0, false, {}, {"Menu Go SpotOpen"}, false},
        {false, 0, true, {"DeviceBlocked False"}, {"Menu Go SpotOpen"}, false},
        // A wait without blocking leaves text and block state as they are.
        {false, 0.01, true, {"Log Prompt sleep completed"}, {}, true},
        // A negative wait does not sleep but counts as a wait.
        {false, -5, false, {"Log Prompt sleep completed"}, {}, false},
    };
    // Clearing the recorders and resetting the block and spot flags each round makes every case
    // start alike, so its expectations cover only its own call.
    for (const auto& c : cases) {
        device->messages.clear();
        device->commands.clear();
        device->misBlocked = c.blockedBefore;
        device->SpotRunning = false;
        device->Prompt("Hi", c.block, c.delay);
        // Expected lists are the common head plus the case's tail. For example, block true, delay
        // 0 and not blocked before give the log, "DeviceBlocked True" and the two ScanSpotStop
        // lines.
        Messages messages{"Log Converted string: Hi"};
        messages.insert(messages.end(), c.messages.begin(), c.messages.end());
        Messages commands = shown;
        commands.insert(commands.end(), c.commands.begin(), c.commands.end());
        EXPECT_EQ(device->messages, messages) << c.block << " " << c.delay << " " << c.blockedBefore;
        EXPECT_EQ(device->commands, commands) << c.block << " " << c.delay << " " << c.blockedBefore;
        EXPECT_EQ(device->isBlocked(), c.blockedAfter) << c.block << " " << c.delay << " " << c.blockedBefore;
    }
}

// Text of blanks and a line end counts as empty, so the display is cleared rather than shown. The
// old block is lifted and then set again because blocking is asked for, which puts "DeviceBlocked
// False" before "DeviceBlocked True".
TEST_F(DeviceTest, EmptyPromptClearsTheDisplayAndStillBlocksWhenAsked) {
    device->misBlocked = true;
    EXPECT_TRUE(device->Prompt(" \r\n ", true, 0));
    EXPECT_EQ(device->messages, (Messages{"DeviceBlocked False", "DeviceBlocked True",
                                          "Log received Command ScanSpotStop", "ScanSpotStop True"}));
    EXPECT_EQ(device->commands, (Messages{"MENU Prompt CLEAR", "Menu Go SpotClosed"}));
    EXPECT_TRUE(device->isBlocked());
}

// A delay of -1 uses mPromptDelay instead. With 0 nothing is logged after the conversion, and with
// 0.01 the sleep runs and is logged, unlike -5, which counts as a wait without sleeping.
TEST_F(DeviceTest, PromptDelayMinusOneStandsForThePromptDelaySetting) {
    device->mPromptDelay = 0;
    device->Prompt("Hi", false, -1);
    EXPECT_EQ(device->messages.back(), "Log Converted string: Hi");

    device->mPromptDelay = 0.01;
    device->Prompt("Hi", false, -1);
    EXPECT_EQ(device->messages.back(), "Log Prompt sleep completed");
}

// Mode 1 aborts whether or not a scan runs, mode 3 only while ScanRunning is set, and mode 0
// never.
TEST_F(DeviceTest, PromptAbortsAScanInMode1AlwaysAndInMode3OnlyWhileRunning) {
    struct Case {
        int64_t mode;
        bool running;
        bool aborted;
    };
    const Case cases[] = {
        {1, false, true}, {1, true, true}, {3, false, false}, {3, true, true}, {0, true, false}};
    for (const auto& c : cases) {
        device->actions.clear();
        device->mCurrentMode = c.mode;
        device->ScanRunning = c.running;
        device->Prompt("Hi", false, 0.001);
        // An abort counts only when "ScanAbort" is the sole recorded action, since the comparison
        // is with that one-entry list.
        EXPECT_EQ(device->actions == Messages{"ScanAbort"}, c.aborted) << c.mode << " " << c.running;
    }
}

// A "<05>" reply to the display command makes Prompt return false and report the device's code and
// text as one DeviceError line, yet the spot mode is still started at the end.
TEST_F(DeviceTest, RefusedPromptIsReportedAndTheModeStillStarts) {
    device->replies["MENU Prompt DISPLAY Hi"] = "<05>";
    device->errorCode = 12;
    device->errorText = "display busy";
    EXPECT_FALSE(device->Prompt("Hi", false, 0));
    EXPECT_EQ(device->messages, (Messages{"Log Converted string: Hi", "DeviceError 12 display busy"}));
    EXPECT_EQ(device->commands.back(), "Menu Go SpotOpen");
}

// The text after the flag and the delay is passed as it stands, so the double blank becomes two
// escapes. With no text at all, the display is cleared.
TEST_F(DeviceTest, PromptLineTakesBlockFlagDelayAndTheRestUnchanged) {
    device->mCurrentMode = 0;
    Dispatch("Prompt False 0 Two  blanks");
    EXPECT_EQ(device->commands.front(), "MENU Prompt DISPLAY Two\\u0020\\u0020blanks");
    device->commands.clear();
    Dispatch("Prompt False 0");
    EXPECT_EQ(device->commands.front(), "MENU Prompt CLEAR");
}

}  // namespace
