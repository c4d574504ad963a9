// Start-up, build stages, the main loop's end and the fallback to standard output.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/i1io/HelperSession.h"
#include "tests/support/E2E.h"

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
        // The refused connection ends the helper as a failure.
        EXPECT_EQ(session.Exit(), c.tableMode ? 0 : 1);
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

// Started with standard input, output and error closed, the helper opens /dev/null on them first,
// so its socket, its libraries' journal and its messages keep their own descriptors.
TEST(Startup, ClosedStandardDescriptorsAreDevNull) {
    HelperSession session;
    const e2e::Launch launch = e2e::WithRedirections("<&- >&- 2>&-", ReleaseBinary(), {"Tryi1IO"});
    session.Start(launch.args, {}, launch.program);
    ASSERT_TRUE(session.host.WaitForConnection(5s));
    ASSERT_EQ(session.host.NextMessage(5s), "SocketConnected");
    EXPECT_EQ(e2e::StandardDescriptors(session.host.Helper().Pid()),
              (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    for (const std::string& line : session.Journal())
        EXPECT_EQ(line.find("i1IOIPCHelper"), std::string::npos) << line;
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

// The main application going away is no failure of the helper: it ends in order with status 0,
// the open device closed on the way out.
TEST(Startup, MainApplicationGoingAwayEndsTheHelperWithStatus0) {
    HelperSession session;
    session.StartConnected();
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    session.host.CloseConnection();
    EXPECT_EQ(session.Exit(), 0);
    EXPECT_TRUE(InOrder(session.Stdout(), {"Fallback to console input", "i1IOHelper Process terminating"}));
    EXPECT_EQ(session.JournalOf("I1_CloseDevice").size(), 1u);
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

// A library folder given as a relative path would be a folder below the working folder, which
// whoever starts the helper may not control: the setting is refused once, aloud, and the
// libraries beside the program are used. The planted libraries would leave a marker if loaded.
TEST(Startup, RelativeLibraryFolderIsRefusedAndTheProgramsOwnIsUsed) {
    namespace fs = std::filesystem;
    for (const std::string sdk : {".", "sdk"}) {
        SCOPED_TRACE(sdk);
        HelperSession session;
        const std::string work = session.host.Folder() + "/work";
        fs::create_directories(work + "/sdk");
        for (const char* folder : {"/", "/sdk/"}) {
            for (const char* name : {"libi1Pro.so", "libi1iO.so"})
                fs::copy_file(SENVOLA_PLANTED_LIBRARY, work + folder + name);
        }
        std::map<std::string, std::string> env = e2e::SyslogCaptureEnv(session.syslogPath);
        env["SENVOLA_SIM_JOURNAL"] = session.journalPath;
        env["SENVOLA_SDK_DIR"] = sdk;
        {
            e2e::WorkingFolder inWork(work);
            session.host.StartHelper(ReleaseBinary(), {"Tryi1IO"}, env);
        }
        ASSERT_TRUE(session.host.WaitForConnection(5s));
        ASSERT_EQ(session.host.NextMessage(5s), "SocketConnected");
        EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
        session.host.Send("Quit");
        EXPECT_EQ(session.Exit(), 0);
        EXPECT_FALSE(fs::exists(work + "/planted-library-loaded"));
        EXPECT_FALSE(session.JournalOf("I1_OpenDevice").empty());
        const std::string warning = "SENVOLA_SDK_DIR \"" + sdk +
                                    "\" is not an absolute path; the vendor libraries are loaded from " +
                                    fs::canonical(SENVOLA_BIN_DIR).string();
        const std::string stderrText = session.host.Helper().Stderr();
        EXPECT_EQ(stderrText, warning + "\n");
        EXPECT_EQ(session.Syslog(), (std::vector<std::pair<int, std::string>>{{4, warning}}));
    }
}

TEST(Startup, LibraryFailuresWhileTheDeviceIsMade) {
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> printed;  // in this order
        bool loopRuns;
        int exit;
    };
    const std::vector<Case> cases = {
        {"reset refused",
         R"({"failures": [{"function": "I1_SetGlobalOption", "key": "Reset", "call": 1}]})",
         {"i1IOHelper starting", "DeviceError 100 Simulated failure of I1_SetGlobalOption",
          "Error resetting library", "Error registering table extensions, quitting",
          "i1IOHelper' registered Event callback", "i1IOHelper device initialized",
          "i1IOHelper Process terminating"},
         false,
         1},
        {"table extensions refused",
         R"({"failures": [{"function": "I1_RegisterTableExtensions", "error": 5, "text": "No table"}]})",
         {"DeviceError 5 No table", "Error registering table extensions, quitting",
          "i1IOHelper' registered Event callback", "i1IOHelper Process terminating"},
         false,
         1},
        // A message from before the link connected is printed and never sent later.
        {"event callback refused",
         R"({"failures": [{"function": "I1_RegisterDeviceEventHandler"}]})",
         {"DeviceError 100 Simulated failure of I1_RegisterDeviceEventHandler",
          "i1IOHelper Error registering Event callback", "i1IOHelper device initialized",
          "i1IOIPCHelper  wrote to socket SocketConnected"},
         true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        session.Start({"Tryi1IO"}, c.scenario);
        if (c.loopRuns) {
            ASSERT_EQ(session.host.NextMessage(5s), "SocketConnected");
            session.host.Send("Quit");
        }
        EXPECT_EQ(session.Exit(), c.exit);
        session.host.WaitForClose(1s);
        EXPECT_TRUE(InOrder(session.Stdout(), c.printed)) << session.host.Helper().Stdout();
        EXPECT_EQ(session.host.Transcript(),
                  c.loopRuns ? std::vector<std::string>{"SocketConnected"} : std::vector<std::string>{});
        EXPECT_EQ(session.JournalOf("I1_RegisterDeviceEventHandler").size(), 1u);
    }
}

// A vendor library or one of its functions missing at start-up ends the helper before its socket
// link exists: the report goes to standard output, the failure shows in the exit status. A
// library that cannot be loaded is named with the loader's reason; a function is named only
// when its library loaded and lacks it.
TEST(Startup, MissingLibraryOrFunctionEndsTheHelperWithStatus1) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // library file -> name in the folder
        std::string report;                                      // "<sdk>" stands for the folder
    };
    const std::string pro = std::string(SENVOLA_BIN_DIR) + "/libi1Pro.so";
    const std::string absent = " cannot be loaded: cannot open shared object file: No such file or directory";
    const std::vector<Case> cases = {
        {"no library at all", {}, "Library <sdk>/libi1Pro.so" + absent},
        {"no table library", {{pro, "libi1Pro.so"}}, "Library <sdk>/libi1iO.so" + absent},
        // A table library without the table's functions.
        {"table function missing",
         {{pro, "libi1Pro.so"}, {pro, "libi1iO.so"}},
         "Function I1_RegisterTableExtensions not found in <sdk>/libi1iO.so"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"Tryi1IO", "i1Pro"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode);
            HelperSession session;
            const std::string sdk = session.host.Folder() + "/sdk";
            std::filesystem::create_directory(sdk);
            for (const auto& [from, name] : c.files) std::filesystem::copy_file(from, sdk + "/" + name);
            session.host.StartHelper(ReleaseBinary(), {mode}, {{"SENVOLA_SDK_DIR", sdk}});
            EXPECT_EQ(session.Exit(), 1);
            std::string report = c.report;
            report.replace(report.find("<sdk>"), 5, sdk);
            EXPECT_EQ(session.Stdout(),
                      (std::vector<std::string>{"i1IOHelper starting", "i1IOHelper starting",
                                                "Exception 4 occurred tryingto initialize i1IO: " + report,
                                                "i1IOHelper Process terminating"}));
            EXPECT_FALSE(session.host.WaitForConnection(100ms));
        }
    }
}

}  // namespace
}  // namespace i1io_e2e
