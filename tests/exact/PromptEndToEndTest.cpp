// Display prompts and the echoing state properties through the real helper.

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/exact/HelperRun.h"

namespace exacte2e {
namespace {

bool HasCall(const Messages& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

bool WaitForJournal(const HelperRun& run, const std::function<bool(const Messages&)>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + kTimeout;
         std::chrono::steady_clock::now() < deadline;) {
        if (done(e2e::ReadLines(run.journalPath))) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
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

// A long prompt holds the helper, but not past its main application: a closed socket ends the
// hold at once and the helper its usual socket-error way; a termination signal ends it too. The
// hold is for 1e9 s, so an end within the deadline is the socket's or the signal's doing.
TEST(Prompt, LongHoldEndsWithTheMainApplication) {
    {
        HelperRun run;
        run.Connect();
        // A pass that began without an instrument runs all its waits before the stop flag is
        // seen; from the first pass with the instrument connected a pass is one wait.
        const size_t calls = e2e::ReadLines(run.journalPath).size();
        ASSERT_TRUE(WaitForJournal(run, [&](const Messages& lines) {
            return std::find(lines.begin() + calls, lines.end(), "IsConnected") != lines.end();
        }));
        run.Command("Prompt False 1e9 Hello", "Log Converted string: Hello");
        // Reaches the helper's socket now, but the hold leaves it there: it is dispatched only
        // after the hold, when its answer can no longer go to the socket.
        run.host.Send("ScanMode 2");
        run.host.CloseConnection();
        run.ExpectOrderlyEnd(0);
        EXPECT_EQ(run.host.Helper().StdoutLines(),
                  (Messages{"Log Prompt sleep completed", "Log received Command ScanMode 2", "ScanMode 2",
                            "SocketReadError " + std::to_string(ECONNRESET), "DeviceConnected False",
                            "SenvolaEXactHelper Process terminating"}));
    }
    HelperRun run;
    run.Connect();
    run.Command("Prompt True 1e9 Hello", "Log Converted string: Hello");
    // A termination signal ends the hold as well, and then the helper in order.
    run.host.Helper().Signal(SIGTERM);
    run.ExpectOrderlyEnd(0);
    EXPECT_EQ(run.Journal().back(), "Disconnect");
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
