/*
 * Runs the console as a child process and checks its standard output, exit status and standard
 * error, mostly against the fake helper and once against the real helper with a simulated table.
 * Each test builds an argument list, starts the console through ChildProcess, sometimes feeds the
 * script on standard input and closes it, then waits with a ten-second limit. A Scratch supplies a
 * folder for script and scenario files. In the expected transcripts "<" marks a message received
 * from the helper, ">" one sent to it, "=" the helper's end, "|" the helper's own output and "#" a
 * note from the console.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/E2E.h"
#include "tools/hostlink/HostLink.h"

namespace {

using hostlink::ChildProcess;
using hostlink::Framing;
using hostlink::Host;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using Strings = std::vector<std::string>;

// Every wait is capped here, so a console that hangs fails its test instead of blocking the suite.
constexpr auto kPatience = 10s;

// A folder for the scripts of one test (no socket is made in it).
struct Scratch {
    // Built with listen false, so no socket file is made and only Folder() is used.
    Host holder{Framing::Line, "unused", /*listen=*/false};
    // Writes the text to script.txt in the holder's folder and returns its path, which is then
    // passed with --script.
    std::string Script(const std::string& text) {
        return e2e::WriteTempFile(holder.Folder(), "script.txt", text);
    }
};

// One console run: terminator picks the framing and the socket name, fromStdin feeds the script on
// standard input instead of --script, printed is the exact expected standard output and status is
// the console's own exit status.
struct RunCase {
    const char* name;
    bool terminator;
    bool fromStdin;
    std::string script;
    Strings printed;
    int status;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ConsoleRunTest : public ::testing::TestWithParam<RunCase> {};

// Only terminator framing passes --socket; line framing gives the helper the name SenvolaI1IO
// without telling the console, so the console is expected to use that name unasked.
TEST_P(ConsoleRunTest, PrintsExchangeAndEndsWithHelper) {
    const auto& c = GetParam();
    Scratch scratch;
    std::string framing = c.terminator ? "terminator" : "line";
    std::string socket = c.terminator ? "test.VXeXactIPC" : "SenvolaI1IO";
    Strings args = {"--framing", framing};
    if (c.terminator) args.insert(args.end(), {"--socket", socket});
    if (!c.fromStdin) args.insert(args.end(), {"--script", scratch.Script(c.script)});
    // Everything after "--" is the helper's command line: the program, then its framing and socket
    // name.
    args.insert(args.end(), {"--", FAKE_HELPER, framing, socket});

    ChildProcess console(HOST_CONSOLE, args);
    // Closing standard input after the whole script lets the console see the end of input after
    // the last line, even when that line has no newline.
    if (c.fromStdin) {
        console.WriteStdin(c.script);
        console.CloseStdin();
    }
    // WaitForExit gives std::nullopt on timeout, which never equals an int status, so a hung
    // console fails here.
    auto status = console.WaitForExit(kPatience);
    EXPECT_EQ(status, c.status) << console.Stderr();
    EXPECT_EQ(console.StdoutLines(), c.printed);
}

// The comment line is neither sent nor printed; "#wait Echo" is satisfied by "Echo hello world";
// "exit 5" makes the helper end with 5, printed as "= exit 5", while the console itself still
// exits 0.
const std::string kExchange =
    "#wait SocketConnected\n# a comment\nhello world\n#wait Echo\nburst\n#wait three\nexit 5\n";
const Strings kExchangePrinted = {"< SocketConnected", "> hello world", "< Echo hello world",
                                  "> burst",           "< one",         "< two",
                                  "< three",           "> exit 5",      "= exit 5"};

// The last argument names each instance after RunCase::name, as PrintTo does in failure messages.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ConsoleRunTest,
    ::testing::Values(RunCase{"LineScriptFile", false, false, kExchange, kExchangePrinted, 0},
                      RunCase{"TerminatorScriptFile", true, false, kExchange, kExchangePrinted, 0},
                      RunCase{"LineStdin", false, true, kExchange, kExchangePrinted, 0},
                      RunCase{"TerminatorStdinLastLineUnterminated",
                              true,
                              true,
                              "#wait SocketConnected\nexit 6",
                              {"< SocketConnected", "> exit 6", "= exit 6"},
                              0},
                      // A wait that fails stops the script and kills the helper.
                      RunCase{"WaitTimesOut",
                              false,
                              false,
                              "#wait SocketConnected\n#wait Nope 0.2\nhello\n",
                              {"< SocketConnected", "= exit killed"},
                              1},
                      // The console ends with the helper, abandoning the rest of the script.
                      RunCase{"HelperEndsFirst",
                              false,
                              false,
                              "#wait SocketConnected\nexit 3\n#sleep 60\nhello\n",
                              {"< SocketConnected", "> exit 3", "= exit 3"},
                              0},
                      // The number after a #wait prefix is its time limit; the prefix itself may hold blanks.
                      RunCase{"WaitPrefixWithBlank",
                              false,
                              false,
                              "#wait SocketConnected\na b\n#wait Echo a 5\nexit 0\n",
                              {"< SocketConnected", "> a b", "< Echo a b", "> exit 0", "= exit 0"},
                              0}),
    [](const auto& info) { return std::string(info.param.name); });

// "connected" and "from helper" are the fake helper's own standard output, which --helper-output
// shows with the "|" marker.
TEST(ConsoleTest, HelperOutputAndTimestamps) {
    Scratch scratch;
    ChildProcess console(HOST_CONSOLE,
                         {"--timestamps", "--helper-output", "--script",
                          scratch.Script("#connected\nprint from helper\n#wait Printed\nexit 0\n"), "--",
                          FAKE_HELPER, "line", "SenvolaI1IO"});
    EXPECT_EQ(console.WaitForExit(kPatience), 0) << console.Stderr();
    auto lines = console.StdoutLines();
    // Each line must be a bracketed time in seconds with exactly three decimals, maybe padded with
    // blanks, then a marker: "[  0.012] < Printed" matches.
    EXPECT_THAT(lines, Each(MatchesRegex(R"(\[ *[0-9]+\.[0-9][0-9][0-9]\] [<>|=] .*)")));
    for (std::string expected :
         {"| connected", "| from helper", "> print from helper", "< Printed", "= exit 0"})
        EXPECT_THAT(lines, Contains(::testing::EndsWith("] " + expected)));
}

// No helper is given after "--", so the console only listens, and the test starts the helper
// itself.
TEST(ConsoleTest, WaitsForHelperStartedSeparately) {
    Scratch scratch;
    std::string folder = scratch.holder.Folder();
    std::string script = scratch.Script("#connected 10\n#wait SocketConnected\nhello\n#wait Echo\nexit 0\n");
    ChildProcess console(HOST_CONSOLE, {"--folder", folder, "--socket", "Sep", "--script", script});
    // The helper is started only once the console is listening; sooner, its connect would fail and
    // it would exit 4.
    ASSERT_TRUE(console.WaitForStdoutLine("# listening on " + folder + "/Sep", kPatience))
        << console.Stderr();

    // TMPDIR set to the console's folder makes the fake helper connect to folder/Sep.
    ChildProcess helper(FAKE_HELPER, {"line", "Sep"}, {{"TMPDIR", folder}});
    EXPECT_EQ(console.WaitForExit(kPatience), 0) << console.Stderr();
    // With no helper of its own, the console ends on "= connection closed" rather than an exit
    // status.
    EXPECT_THAT(console.StdoutLines(),
                ElementsAre("# listening on " + folder + "/Sep", "< SocketConnected", "> hello",
                            "< Echo hello", "> exit 0", "= connection closed"));
    // The helper exits 0 because the console closing the connection gives it end of input.
    EXPECT_EQ(helper.WaitForExit(kPatience), 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "/Sep")) << "socket file left behind";
    EXPECT_TRUE(std::filesystem::exists(script)) << "a given folder is not the console's to remove";
}

// Each list is refused with status 2, usage text on standard error and nothing on standard output;
// terminator framing alone is among them, matching the runs above that always pass --socket with
// it.
TEST(ConsoleTest, BadUsageIsRefusedAndHelpIsAnswered) {
    for (Strings args : {Strings{"--framing", "both"}, Strings{"--framing", "terminator"}, Strings{"--"},
                         Strings{"--socket", "a/b"}, Strings{"--timeout", "-1"}, Strings{"--script"}}) {
        ChildProcess console(HOST_CONSOLE, args);
        EXPECT_EQ(console.WaitForExit(kPatience), 2) << args[0];
        EXPECT_THAT(console.Stderr(), ::testing::HasSubstr("usage:"));
        EXPECT_EQ(console.Stdout(), "") << args[0];
    }
    // Asked for, the usage is the answer: on standard output, and the console does nothing else.
    for (Strings args : {Strings{"--help"}, Strings{"--timestamps", "--help", "--framing", "both"}}) {
        ChildProcess console(HOST_CONSOLE, args);
        EXPECT_EQ(console.WaitForExit(kPatience), 0) << args[0];
        // rfind with position 0 matches only at the start, so this checks that the output begins
        // with the usage line.
        EXPECT_EQ(console.Stdout().rfind("usage: SenvolaHostConsole ", 0), 0u) << console.Stdout();
        EXPECT_THAT(console.Stdout(), ::testing::HasSubstr("  --help "));
        EXPECT_EQ(console.Stderr(), "");
    }
}

// A signal to the console reaches the real i1iO helper, which ends in its own order (the device
// closed, then the library reset) while the console waits, and the console prints that end. The
// script would otherwise sleep for a minute: only the signal ends the run.
TEST(ConsoleTest, SignalIsPassedOnAndTheHelpersOrderlyEndAwaited) {
    // Each signal gets a fresh folder, journal and scenario: one calibrated simulated device with
    // zero delays, so only the signal ends the run.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Scratch scratch;
        const std::string journal = scratch.holder.Folder() + "/journal.txt";
        const std::string scenario =
            e2e::WriteTempFile(scratch.holder.Folder(), "scenario.json",
                               R"({"devices": [{"calibration": {"timeLeft": "1800"}}],
                "delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 0}})");
        ChildProcess console(
            HOST_CONSOLE,
            {"--script", scratch.Script("#wait SocketConnected\nConnect 0\n#wait Connect\n#sleep 60\n"), "--",
             std::string(SENVOLA_BIN_DIR) + "/Senvolai1IOHelper", "Tryi1IO"},
            {{"SENVOLA_SIM_JOURNAL", journal}, {"SENVOLA_SIM_SCENARIO", scenario}});
        // The device must be connected before the signal, or the journal would hold no close to
        // look for.
        ASSERT_TRUE(console.WaitForStdoutLine("< Connect True", kPatience))
            << console.Stdout() << console.Stderr();
        console.Signal(signal);
        // Well within the console's own 10 s: the helper needs a moment, not the whole timeout.
        EXPECT_EQ(console.WaitForExit(5s), 1) << console.Stderr();
        EXPECT_EQ(console.StdoutLines().back(), "= exit 0") << console.Stdout();
        EXPECT_EQ(console.Stderr(), std::string("SenvolaHostConsole: ") +
                                        (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                                        " passed on to the helper\n");
        const Strings calls = e2e::ReadLines(journal);
        // The reset is searched for only from the close onward, so a reset logged only before the
        // close fails the check.
        const auto close = std::find(calls.begin(), calls.end(), "I1_CloseDevice device=0 -> 0");
        EXPECT_NE(close, calls.end()) << ::testing::PrintToString(calls);
        EXPECT_NE(std::find(close, calls.end(), "I1_SetGlobalOption key=\"Reset\" value=\"All\" -> 0"),
                  calls.end())
            << ::testing::PrintToString(calls);
    }
}

}  // namespace
