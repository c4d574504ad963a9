// The helper's process and its link: start-up, framing both ways, the standard-output fallback
// and the ways the helper ends.

#include <cerrno>

#include "exact_helper/MessageBound.h"
#include "tests/exact/HelperRun.h"

namespace exacte2e {
namespace {

TEST(HelperProcess, AnnouncesItselfIgnoresArgumentsAndEndsInOrderOnQuit) {
    HelperRun run({.args = {"Tryi1IO", "--anything"}});
    EXPECT_EQ(run.Exchange("ScanMode 2"), Messages{"ScanMode 2"});
    run.Command("Quit", "Log received Command Quit");
    run.ExpectOrderlyEnd(0);
    EXPECT_EQ(run.host.Helper().StdoutLines(), Messages{"SenvolaEXactHelper Process terminating"});
    // "Quit" has no reply, and without an instrument nothing else follows it.
    EXPECT_EQ(run.host.NextMessage(kTimeout), std::nullopt);
}

TEST(HelperProcess, WithoutAListenerReportsTheSocketErrorOnStandardOutput) {
    HelperRun run({.listen = false});
    run.ExpectOrderlyEnd(0);
    EXPECT_EQ(run.host.Helper().StdoutLines(), (Messages{"SocketReadError " + std::to_string(ENOENT),
                                                         "SenvolaEXactHelper Process terminating"}));
}

TEST(HelperProcess, EndsWhenTheMainApplicationCloses) {
    HelperRun run;
    run.host.CloseConnection();
    run.ExpectOrderlyEnd(0);
    EXPECT_EQ(run.host.Helper().StdoutLines(), (Messages{"SocketReadError " + std::to_string(ECONNRESET),
                                                         "SenvolaEXactHelper Process terminating"}));
}

TEST(HelperProcess, SocketFileNameTakesTheSharedDomain) {
    HelperRun run(
        {.env = {{"SENVOLA_IPC_DOMAIN", "org.example-lab"}}, .socketFileName = "org.example-lab.VXeXactIPC"});
    EXPECT_TRUE(run.host.Connected());
    run.Quit();
}

// The error line of a missing function: the only line on standard output, without the last line.
void ExpectOnlyTheMissingFunction(HelperRun& run, const std::string& function) {
    const auto lines = run.host.Helper().StdoutLines();
    ASSERT_EQ(lines.size(), 1u) << run.host.Helper().Stdout();
    EXPECT_EQ(lines[0].rfind("DeviceError 4 Function " + function + " not found in ", 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("|Stack:")) << lines[0];
}

// What the main loop needs in its first pass (the connection test, and the error code of the
// instrument not connected yet) ends the helper before anything else happens.
TEST(HelperProcess, MissingLibraryOrFunctionOfTheFirstPassEndsTheLoopWithItsErrorAndStatus1) {
    struct Case {
        const char* name;
        HelperRun::Options options;
        std::string function;  // empty: the library itself
    };
    const std::vector<Case> cases = {
        // Named with the loader's reason, and no function with it.
        {"no library", {.listen = false, .withoutLibrary = true}, ""},
        {"no connection test",
         {.env = {{"SENVOLA_SDK_DIR", LibraryWithout("IsConnected")}}, .listen = false},
         "IsConnected"},
        {"no error code",
         {.env = {{"SENVOLA_SDK_DIR", LibraryWithout("GetLastErrorCode")}}, .listen = false},
         "GetLastErrorCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperRun missing(c.options);
        missing.ExpectOrderlyEnd(1);
        if (!c.function.empty()) {
            ExpectOnlyTheMissingFunction(missing, c.function);
            continue;
        }
        EXPECT_EQ(
            missing.host.Helper().StdoutLines(),
            Messages{"DeviceError 4 Library " + missing.host.Folder() +
                     "/x86_64/libeXact.so cannot be loaded: cannot open shared object file: No such file or "
                     "directory|Stack:"});
    }
}

// The status poll in a scan mode and the disconnect at the end need theirs outside any command.
TEST(HelperProcess, FunctionMissingInThePollOrAtTheEndEndsTheHelperWithStatus1) {
    struct Case {
        std::string function;
        std::string command;  // after "Connect"
    };
    for (const Case& c : {Case{"ScanGetStatus", "ScanMode 1"}, Case{"Disconnect", "Quit"}}) {
        SCOPED_TRACE(c.function);
        HelperRun run({.env = {{"SENVOLA_SDK_DIR", LibraryWithout(c.function)}}});
        const Messages connected = run.Connect();
        ASSERT_FALSE(connected.empty());
        EXPECT_EQ(connected[connected.size() - 2], "Connect True");
        run.host.Send(c.command);
        run.ExpectOrderlyEnd(1);
        ExpectOnlyTheMissingFunction(run, c.function);
    }
}

// The functions that the main loop's passes call outside any command once they need them end the
// helper at that first call, whatever the command that led there; one the connect's own queries
// need only fails that query, and the helper serves on.
TEST(HelperProcess, FunctionMissingInThePassesEndsTheHelperAndInAConnectQueryOnlyThatQuery) {
    struct Case {
        std::string function;
        std::vector<std::string> commands;
        std::string scenario = {};
    };
    const std::string spot =
        R"({"actions": [{"do": "measure", "after": "Execute", "arg": "Menu Go SpotOpen"}]})";
    const std::string scan = R"({"wavelengths": [400, 550], "scan": {"count": 1, "sequence": [{"status": 3}],
                                 "data": [["10 11", null]]}})";
    const Case ending[] = {
        {"Execute", {}},  // the filter switch, read every pass while connected
        {"IsDataReady", {"ScanMode 0"}},
        {"GetSpectralData", {"ScanMode 0", "ScanSpot"}, spot},
        {"GetCalProgress", {"CalibrationStart"}},
        {"ScanGetCount", {"ScanMode 1", "ScanStart"}, scan},
        {"ScanAbort", {"ScanMode 1", "Quit"}},
    };
    for (const Case& c : ending) {
        SCOPED_TRACE(c.function);
        HelperRun run({.scenario = c.scenario, .env = {{"SENVOLA_SDK_DIR", LibraryWithout(c.function)}}});
        // The commands follow a connect that is done, so each one finds the instrument connected.
        if (c.commands.empty()) {
            run.host.Send("Connect");
        } else {
            run.Connect();
        }
        for (const std::string& command : c.commands) run.host.Send(command);
        run.ExpectOrderlyEnd(1);
        // Only its error lines, each time it was needed, and no last line.
        const auto lines = run.host.Helper().StdoutLines();
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("DeviceError 4 Function " + c.function + " not found in ", 0), 0u) << line;
        }
    }
    for (const char* function :
         {"GetInterfaceVersion", "GetSpectralSetCount", "GetSpectralSetName", "GetWavelengthCount"}) {
        SCOPED_TRACE(function);
        HelperRun run({.env = {{"SENVOLA_SDK_DIR", LibraryWithout(function)}}});
        run.host.Send("Connect");
        ASSERT_TRUE(run.host.Helper().WaitForStdoutLine(
            std::string("DeviceError 4 Function ") + function + " not found in ", kTimeout, true));
        // The helper serves on: the next command is answered, and "Quit" ends it in order.
        run.host.Send("PatchCount 3");
        const Messages served = run.Until("PatchCount");
        ASSERT_FALSE(served.empty());
        EXPECT_EQ(served.back(), "PatchCount 3");
        run.Quit();
    }
}

// A command that needs a missing function ends at that call, without its reply; the helper
// serves the next command.
TEST(HelperProcess, FunctionMissingInACommandEndsOnlyThatCommand) {
    struct Case {
        std::string function;
        Messages sent;  // by "Connect"
    };
    const std::vector<Case> cases = {
        {"GetSerialNum", {"Log received Command Connect", "Log received Command SerialNumber"}},
        {"Connect", {"Log received Command Connect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        HelperRun run({.env = {{"SENVOLA_SDK_DIR", LibraryWithout(c.function)}}});
        const std::string error = "DeviceError 4 Function " + c.function + " not found in ";
        run.host.Send("Connect");
        EXPECT_EQ(run.Until(c.sent.back()), c.sent);
        ASSERT_TRUE(run.host.Helper().WaitForStdoutLine(error, kTimeout, true));
        // Nothing more of "Connect": the next message is the next command's.
        EXPECT_EQ(run.Exchange("APIVersion"), Messages{"APIVersion 1.2"});
        run.Quit();
        const auto lines = run.host.Helper().StdoutLines();
        ASSERT_EQ(lines.size(), 2u) << run.host.Helper().Stdout();
        EXPECT_EQ(lines[0].rfind(error, 0), 0u) << lines[0];
    }
}

// A command whose library function is missing fails; the commands that arrived with it are
// served at once, in order, not when the main application happens to send more.
TEST(HelperProcess, CommandsBehindAFailingOneAreServedInOrderAtOnce) {
    HelperRun run({.env = {{"SENVOLA_SDK_DIR", LibraryWithout("GetSerialNum")}}});
    run.host.SendRaw("SerialNumber <vx|vx>ScanMode 1 <vx|vx>PatchCount 3 <vx|vx>");
    EXPECT_EQ(run.Until("PatchCount"),
              (Messages{"Log received Command SerialNumber", "Log received Command ScanMode 1", "ScanMode 1",
                        "Log received Command PatchCount 3", "PatchCount 3"}));
    // Standard output is read on a thread of its own, which may lag behind the socket.
    const std::string error = "DeviceError 4 Function GetSerialNum not found in ";
    ASSERT_TRUE(run.host.Helper().WaitForStdoutLine(error, kTimeout, true));
    const auto lines = run.host.Helper().StdoutLines();
    EXPECT_EQ(lines[0].rfind(error, 0), 0u) << lines[0];
    run.Quit();
}

// Started with standard input, output and error closed, the helper still keeps its socket, its
// library's journal and its messages apart: the three numbers are /dev/null.
TEST(HelperProcess, StartedWithTheStandardDescriptorsClosedTheyAreDevNull) {
    struct Case {
        const char* closed;
        std::vector<std::string> descriptors;
    };
    const Case cases[] = {
        {"<&- >&- 2>&-", {"/dev/null", "/dev/null", "/dev/null"}},
        {">&-", {"", "/dev/null", ""}},  // the open ones keep the test's pipes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        const e2e::Launch launch =
            e2e::WithRedirections(c.closed, std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper");
        HelperRun run({.args = launch.args, .program = launch.program});
        const auto descriptors = e2e::StandardDescriptors(run.host.Helper().Pid());
        for (size_t fd = 0; fd < 3; ++fd) {
            if (c.descriptors[fd].empty()) {
                EXPECT_EQ(descriptors[fd].rfind("pipe:", 0), 0u) << fd;
            } else {
                EXPECT_EQ(descriptors[fd], c.descriptors[fd]) << fd;
            }
        }
        EXPECT_EQ(run.Exchange("ScanMode 2"), Messages{"ScanMode 2"});
        run.host.Send("Quit");
        EXPECT_EQ(run.host.Helper().WaitForExit(kTimeout), std::optional<int>(0));
    }
    // Without a main application its report would otherwise land in the library's journal.
    const e2e::Launch launch =
        e2e::WithRedirections("<&- >&-", std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper");
    HelperRun alone({.listen = false, .args = launch.args, .program = launch.program});
    EXPECT_EQ(alone.host.Helper().WaitForExit(kTimeout), std::optional<int>(0));
    const auto journal = e2e::ReadLines(alone.journalPath);
    EXPECT_FALSE(journal.empty());
    for (const std::string& line : journal)
        EXPECT_EQ(line.find("SocketReadError"), std::string::npos) << line;
}

TEST(Framing, MessagesAreCutAtTheTerminatorWhereverTheBytesArrive) {
    HelperRun run;
    auto& host = run.host;
    host.SendRaw("ScanMode 1 <vx");
    host.SendRaw("|vx>");
    host.SendRaw("ScanMode 2 <vx|vx>ScanMode 3 <vx|vx>");
    host.SendRaw(" <vx|vx> <vx|vx>");  // two empty messages
    host.SendRaw(" \t\r\n <vx|vx>");   // blanks only: the empty line
    host.SendRaw("Foo\r\nbar <vx|vx>");
    host.SendRaw("\t PatchCount 5 \n <vx|vx>");
    host.SendRaw("Quit<vx|vx> <vx|vx>");  // the terminator's blank is missing in the first
    EXPECT_EQ(run.Until("Log eXact helper unknown command Quit<vx|vx>"),
              (Messages{"Log received Command ScanMode 1", "ScanMode 1", "Log received Command ScanMode 2",
                        "ScanMode 2", "Log received Command ScanMode 3", "ScanMode 3",
                        "Log received Command ", "Log eXact helper unknown command ",
                        "Log received Command Foo\r\nbar", "Log eXact helper unknown command Foo\r\nbar",
                        "Log received Command PatchCount 5", "PatchCount 5",
                        "Log received Command Quit<vx|vx>", "Log eXact helper unknown command Quit<vx|vx>"}));
    run.Quit();
}

// The helper's "Log" message for a dropped message of `size` bytes.
std::string DroppedNotice(size_t size) {
    return "Log A message of " + std::to_string(size) + " bytes was dropped: longer than " +
           std::to_string(exact::kMaxMessageBytes) + " bytes";
}

// A message beyond the bound is discarded as it arrives: the helper says so once and serves the
// messages behind it, and it never holds the message whole. One at the bound is served.
TEST(Framing, AMessageBeyondTheBoundIsDroppedWithANoticeAndTheHelperServesOn) {
    HelperRun run;
    auto& host = run.host;
    host.SendRaw("ScanMode 1 <vx|vx>");
    const std::string piece(1 << 20, 'W');
    for (int i = 0; i < 40; ++i) host.SendRaw(piece);
    host.SendRaw(" <vx|vx>ScanMode 2 <vx|vx>");
    EXPECT_EQ(run.Until("ScanMode 2"),
              (Messages{"Log received Command ScanMode 1", "ScanMode 1", DroppedNotice(40 * piece.size()),
                        "Log received Command ScanMode 2", "ScanMode 2"}));
    if (!e2e::kAddressSanitizer) {
        const long peak = e2e::PeakResidentKiB(host.Helper().Pid());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 80 * 1024) << "peak " << peak << " KiB";
    }

    const std::string atTheBound = "Foo " + std::string(exact::kMaxMessageBytes - 4, 'W');
    host.Send(atTheBound);
    const auto echoed = run.Until("Log eXact helper unknown command ");
    ASSERT_EQ(echoed.size(), 2u);
    EXPECT_EQ(echoed[0].size(), std::string("Log received Command ").size() + atTheBound.size());
    EXPECT_EQ(echoed[1], "Log eXact helper unknown command " + atTheBound);
    run.Quit();
}

// The bound counts a message as it arrives: the blanks and line ends that the cleaning then drops
// count too, the terminator does not.
TEST(Framing, TheBoundCountsTheBytesAsTheyArrive) {
    const size_t bound = exact::kMaxMessageBytes;
    struct Case {
        size_t size;  // of the message, its terminator not counted
        Messages sent;
    };
    const std::vector<Case> cases = {
        {bound, {"Log received Command ScanMode 2", "ScanMode 2"}},
        {bound + 1, {DroppedNotice(bound + 1)}},
    };
    HelperRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string message = "\r\n ScanMode 2 ";
        for (size_t i = 0; message.size() < c.size; ++i) message += "\r\n "[i % 3];
        e2e::SendInPieces(run.host, message + " <vx|vx>");
        Messages sent = run.Command("ScanMode 3", "ScanMode 3");
        ASSERT_EQ(sent.size(), c.sent.size() + 2);
        EXPECT_EQ(Messages(sent.begin(), sent.end() - 2), c.sent);
    }
    run.Quit();
}

// Whatever its words, a message at the bound costs a small multiple of itself: a command is cut
// into the few values its arm reads, and a list of more names than any instrument's is refused.
TEST(Framing, AMessageAtTheBoundCostsASmallMultipleOfItselfWhateverItsWords) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    const size_t size = exact::kMaxMessageBytes - 64;
    std::string words = "Unknown";
    while (words.size() < size) words += " x";
    struct Case {
        const char* name;
        std::string message;
        std::string last;  // the start of the message that ends its answer
        bool connect;
    };
    const Case cases[] = {
        {"an unknown word and blanks", "Unknown" + std::string(size, ' ') + "x", "Log eXact helper unknown",
         false},
        {"an unknown word and one-letter words", words, "Log eXact helper unknown", false},
        {"Execute and blanks", "Execute" + std::string(size, ' ') + "x", "Execute", false},
        {"MeasurementMode and separators only", "MeasurementMode " + std::string(size, ';'),
         "MeasurementMode", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperRun run;
        if (c.connect) run.Connect();
        run.host.Send(c.message);
        const Messages answer = run.Until(c.last);
        const long peak = e2e::PeakResidentKiB(run.host.Helper().Pid());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 160 * 1024) << "peak " << peak << " KiB";
        if (c.connect) {
            ASSERT_EQ(answer.size(), 3u);
            EXPECT_EQ(answer[1],
                      "Log MeasurementMode refused: " + std::to_string(size + 1) + " names, more than 1024");
            EXPECT_EQ(answer[2], "MeasurementMode M0;M2;M3");
        }
        run.Quit();
    }
}

TEST(Framing, InstrumentTextCannotEndAMessageEarly) {
    HelperRun run({.scenario = R"({"commands": {"Version GET": "<00> 2.1 <vx|vx> x <vx|vx><vx|vx>"}})"});
    run.Connect();
    EXPECT_EQ(run.Exchange("Execute Version GET"), Messages{"Execute <00> 2.1  x "});
    run.Quit();
}

}  // namespace
}  // namespace exacte2e
