// Display prompts and the echoing state properties through the real helper.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/exact/HelperRun.h"

namespace exacte2e {
namespace {

bool HasCall(const Messages& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::string ExecuteCall(const std::string& command) { return "Execute " + nlohmann::json(command).dump(); }

TEST(Prompt, TextIsEscapedCodePointByCodePoint) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"Abc09", "Abc09"},
        {"a b", "a\\u0020b"},
        {"line\r\nend\nx", "line\\u000Dend\\u000Dx"},
        {"C:\\dir", "C:\\dir"},
        {"del\x7F", "del\x7F"},
        {"50%.", "50\\u0025\\u002E"},
        {"\xC3\xA9t\xC3\xA9", "\\u00E9t\\u00E9"},
        {"\xF0\x9F\x98\x80!", "\\u1F600\\u0021"},
        {"bad\xFF", "bad\\uFFFD"},
    };
    HelperRun run;
    run.Connect();
    for (const auto& c : cases) {
        EXPECT_EQ(run.Exchange("Prompt False 0 " + c.text), Messages{"Log Converted string: " + c.escaped})
            << c.text;
        EXPECT_TRUE(HasCall(run.Journal(), ExecuteCall("MENU Prompt DISPLAY " + c.escaped))) << c.text;
    }
    run.Quit();
}

TEST(Prompt, BlockingPromptWithAWaitReturnsToTheWorkingMode) {
    HelperRun run;
    run.Connect();
    EXPECT_EQ(run.Exchange("Prompt True 0.2 Wait please"),
              (Messages{"Log Converted string: Wait\\u0020please", "DeviceBlocked True",
                        "Log received Command ScanSpotStop", "ScanSpotStop True",
                        "Log Prompt sleep completed", "DeviceBlocked False"}));
    auto calls = run.Journal();
    EXPECT_EQ(
        Messages(calls.end() - 4, calls.end()),
        (Messages{ExecuteCall("MENU Prompt DISPLAY Wait\\u0020please"), ExecuteCall("Menu Go SpotClosed"),
                  ExecuteCall("MENU Prompt CLEAR"), ExecuteCall("Menu Go SpotOpen")}));

    // Without a wait the block holds until the main application lifts it.
    EXPECT_EQ(run.Exchange("Prompt True 0 Stay"),
              (Messages{"Log Converted string: Stay", "DeviceBlocked True",
                        "Log received Command ScanSpotStop", "ScanSpotStop True"}));
    EXPECT_EQ(run.Exchange("Prompt False"), Messages{});  // incomplete: nothing shown
    EXPECT_EQ(run.Exchange("Prompt False 0"), Messages{"DeviceBlocked False"});
    calls = run.Journal();
    EXPECT_EQ(Messages(calls.end() - 2, calls.end()),
              (Messages{ExecuteCall("MENU Prompt CLEAR"), ExecuteCall("Menu Go SpotOpen")}));
    run.Quit();
}

TEST(StateProperties, EveryAssignmentIsEchoed) {
    HelperRun run;
    run.Connect();
    struct Case {
        std::string line;
        Messages sent;
    };
    const Case cases[] = {
        {"ScanMode 2", {"ScanMode 2"}},
        {"ScanMode 2", {"ScanMode 2"}},
        {"PatchWidth 2.5", {"PatchWidth 2.5"}},
        {"PatchWidth", {"PatchWidth 0"}},
        {"PatchCount 12", {"PatchCount 12"}},
        {"AverageCount -1", {"AverageCount -1"}},
        {"AverageScanCount 3", {"AverageScanCount 3"}},
        {"PromptDelay 0.25", {"PromptDelay 0.25"}},
        {"SetSwitchPosition 4", {"SetSwitchPosition 4"}},
        {"SubstrateScan True", {"SubstrateScan True"}},
        {"SubstrateScan", {"SubstrateScan False"}},
        {"DeviceBlocked True",
         {"DeviceBlocked True", "Log received Command ScanSpotStop", "ScanSpotStop True"}},
        {"DeviceBlocked False", {"DeviceBlocked False"}},
        {"ScanMode 3", {"ScanMode 3"}},
        {"DeviceBlocked True",
         {"DeviceBlocked True", "Log received Command ScanStop", "ScanStop True",
          "Log received Command ScanSpotStop", "ScanSpotStop True"}},
    };
    // In a scan mode the status poll reports the scan status whenever a pass falls near the
    // line; those reports are no echo.
    for (const auto& c : cases) EXPECT_EQ(run.Exchange(c.line, "ScanStatus "), c.sent) << c.line;
    run.Quit();
}

}  // namespace
}  // namespace exacte2e
