// Start-up, build stages, the main loop's end and the fallback to standard output.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/i1io/HelperSession.h"

namespace i1io_e2e {
namespace {

TEST(Startup, ReleaseBuildWithoutArgumentEndsAtOnce) {
    HelperSession session;
    session.Start({});
    EXPECT_EQ(session.Exit(), 255);  // -1
    EXPECT_EQ(session.Stdout(), std::vector<std::string>{"i1IOHelper starting"});
    EXPECT_EQ(session.Syslog(),
              (std::vector<std::pair<int, std::string>>{{1, "i1IOHelper: Insufficient arguments"}}));
    EXPECT_FALSE(session.host.WaitForConnection(300ms));
    EXPECT_TRUE(session.Journal().empty());
}

// The table mode shows in "Connect": the simulated table is ready for an i1iO connection
// (status 5), which the i1Pro-alone mode refuses.
TEST(Startup, ArgumentChoosesTheModeInReleaseOnly) {
    struct Case {
        std::string binary;
        std::vector<std::string> args;
        bool tableMode;
    };
    const std::vector<Case> cases = {
        {ReleaseBinary(), {"Tryi1IO"}, true}, {ReleaseBinary(), {"Tryi1IO", "second"}, true},
        {ReleaseBinary(), {"i1Pro"}, false},  {ReleaseBinary(), {""}, false},
        {DevelopmentBinary(), {}, true},      {DevelopmentBinary(), {"i1Pro"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binary + " " + (c.args.empty() ? "(no argument)" : c.args[0]));
        HelperSession session;
        session.Start(c.args, {}, c.binary);
        ASSERT_TRUE(session.host.WaitForConnection(5s));
        ASSERT_EQ(session.host.NextMessage(5s), "SocketConnected");
        if (c.tableMode) {
            EXPECT_EQ(session.CommandUntil("Connect 0", "Connect").back(), "Connect True");
            session.host.Send("Quit");
        } else {
            EXPECT_EQ(session.CommandUntil("Connect 0", "Connect").back(), "Connect 5");
        }
        EXPECT_EQ(session.Exit(), 0);
    }
}

TEST(Startup, LinesInOrderThenSocketConnectedFirst) {
    HelperSession session;
    session.StartConnected();
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    const std::vector<std::string> lines = session.Stdout();
    const std::vector<std::string> startup = {"i1IOHelper starting",
                                              "i1IOHelper starting",
                                              "i1IOHelper' registered Event callback",
                                              "i1IOHelper' started Mac callback timer",
                                              "i1IOHelper device initialized",
                                              "i1IOIPCHelper  wrote to socket SocketConnected"};
    ASSERT_GE(lines.size(), startup.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + startup.size()), startup);
    EXPECT_EQ(lines.back(), "i1IOHelper Process terminating");
    EXPECT_EQ(session.host.Transcript().front(), "SocketConnected");
}

TEST(Startup, NoListenerReportsTheSocketErrorAndEnds) {
    HelperSession session(false);
    auto& helper = session.Start();
    helper.WriteStdin("Ack\n");  // a release build never reads standard input
    EXPECT_EQ(session.Exit(), 0);
    const std::vector<std::string> lines = session.Stdout();
    size_t error = 0;
    while (error < lines.size() && lines[error].rfind("i1IOHelper: IPC error ", 0) != 0) ++error;
    ASSERT_LT(error + 3, lines.size()) << helper.Stdout();
    const std::string code = lines[error].substr(std::string("i1IOHelper: IPC error ").size());
    EXPECT_FALSE(code.empty());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + error, lines.end()),
              (std::vector<std::string>{"i1IOHelper: IPC error " + code, "Fallback to console input",
                                        "SocketError " + code, "i1IOHelper Process terminating"}))
        << helper.Stdout();
}

TEST(Startup, DevelopmentBuildTakesCommandsFromStandardInputAfterASocketError) {
    HelperSession session(false);
    auto& helper = session.Start({}, {}, DevelopmentBinary());
    ASSERT_TRUE(helper.WaitForStdoutLine("Fallback to console input", 5s));
    helper.WriteStdin("Ack\n\n  PatchWidth 2.5  \n");
    ASSERT_TRUE(helper.WaitForStdoutLine("Log PatchWidth set to 2.5", 5s)) << helper.Stdout();
    // An error in a command read there is an unhandled error: reported, and the helper goes on.
    helper.WriteStdin("PatchGap 1\n");
    ASSERT_TRUE(helper.WaitForStdoutLine("i1IOHelper Exception 1 ", 5s, true)) << helper.Stdout();
    helper.WriteStdin("Ack\nQuit\nAck\n");
    EXPECT_EQ(session.Exit(), 0);
    const std::vector<std::string> lines = session.Stdout();
    EXPECT_TRUE(InOrder(lines, {"Ack", "Log PatchWidth set to 2.5", "Ack", "i1IOHelper Process terminating"}))
        << helper.Stdout();
    // Nothing after "Quit" is read.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Ack"), 2);
    bool reported = false;
    for (const auto& [level, text] : session.Syslog()) {
        reported = reported || (level == 2 && text.rfind("i1IOHelper Exception 1 ", 0) == 0);
    }
    EXPECT_TRUE(reported);
}

TEST(Startup, LibraryFailuresWhileTheDeviceIsMade) {
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> printed;  // in this order
        bool loopRuns;
    };
    const std::vector<Case> cases = {
        {"reset refused",
         R"({"failures": [{"function": "I1_SetGlobalOption", "key": "Reset", "call": 1}]})",
         {"i1IOHelper starting", "DeviceError 100 Simulated failure of I1_SetGlobalOption",
          "Error resetting library", "Error registering table extensions, quitting",
          "i1IOHelper' registered Event callback", "i1IOHelper device initialized",
          "i1IOHelper Process terminating"},
         false},
        {"table extensions refused",
         R"({"failures": [{"function": "I1_RegisterTableExtensions", "error": 5, "text": "No table"}]})",
         {"DeviceError 5 No table", "Error registering table extensions, quitting",
          "i1IOHelper' registered Event callback", "i1IOHelper Process terminating"},
         false},
        // A message from before the link connected is printed and never sent later.
        {"event callback refused",
         R"({"failures": [{"function": "I1_RegisterDeviceEventHandler"}]})",
         {"DeviceError 100 Simulated failure of I1_RegisterDeviceEventHandler",
          "i1IOHelper Error registering Event callback", "i1IOHelper device initialized",
          "i1IOIPCHelper  wrote to socket SocketConnected"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        session.Start({"Tryi1IO"}, c.scenario);
        if (c.loopRuns) {
            ASSERT_EQ(session.host.NextMessage(5s), "SocketConnected");
            session.host.Send("Quit");
        }
        EXPECT_EQ(session.Exit(), 0);
        session.host.WaitForClose(1s);
        EXPECT_TRUE(InOrder(session.Stdout(), c.printed)) << session.host.Helper().Stdout();
        EXPECT_EQ(session.host.Transcript(),
                  c.loopRuns ? std::vector<std::string>{"SocketConnected"} : std::vector<std::string>{});
        EXPECT_EQ(session.JournalOf("I1_RegisterDeviceEventHandler").size(), 1u);
    }
}

TEST(Startup, MissingTableLibraryEndsTheHelperInBothModes) {
    for (const char* mode : {"Tryi1IO", "i1Pro"}) {
        SCOPED_TRACE(mode);
        HelperSession session(false);
        const std::string sdk = session.host.Folder() + "/sdk";
        std::filesystem::create_directory(sdk);
        std::filesystem::copy_file(std::string(SENVOLA_BIN_DIR) + "/libi1Pro.so", sdk + "/libi1Pro.so");
        session.host.StartHelper(ReleaseBinary(), {mode}, {{"SENVOLA_SDK_DIR", sdk}});
        EXPECT_EQ(session.Exit(), 0);
        EXPECT_EQ(session.Stdout(),
                  (std::vector<std::string>{"i1IOHelper starting", "i1IOHelper starting",
                                            "Exception 4 occurred tryingto initialize i1IO: Function "
                                            "I1_RegisterTableExtensions not found in " +
                                                sdk + "/libi1iO.so",
                                            "i1IOHelper Process terminating"}));
    }
}

}  // namespace
}  // namespace i1io_e2e
