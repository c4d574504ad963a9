/*
 * Checks the host side of the link: ChildProcess starting, feeding, watching, signalling and
 * killing child programs; Host making a private folder and socket, framing messages both ways,
 * bounding, timing out and closing; and the small e2e file helpers. Host tests run against the
 * fake helper under both framings. The HostTest fixture owns one Host listening on FakeSock, and
 * Start launches the helper and takes its "SocketConnected" greeting, so each test starts with
 * that greeting already in the transcript and nothing queued.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>

#include <csignal>
#include <filesystem>

#include "tests/support/E2E.h"
#include "tools/hostlink/HostLink.h"

namespace {

using hostlink::ChildProcess;
using hostlink::Framing;
using hostlink::Host;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// Long enough for a loaded machine running the suite in parallel; only reached when a test fails.
constexpr auto kPatience = 10s;

// ---- Child processes ----

struct ExitCase {
    // Expected outcome of one shell script: exit status and the whole standard output and error.
    const char* name;
    std::string script;
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ChildExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ChildExitTest, ReportsStatusAndCollectsOutput) {
    const auto& c = GetParam();
    // Every case gets the extra variable; its blanks show that the value reaches the child
    // unsplit.
    ChildProcess child("sh", {"-c", c.script}, {{"HOSTLINK_TEST_VALUE", "v a l"}});
    EXPECT_EQ(child.WaitForExit(kPatience), c.status);
    EXPECT_EQ(child.Stdout(), c.out);
    EXPECT_EQ(child.Stderr(), c.err);
    EXPECT_FALSE(child.Running());
}

// A child ended by a signal reports 128 plus the signal number, as shells do: 143 for SIGTERM.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ChildExitTest,
    ::testing::Values(ExitCase{"Zero", "echo out; echo err >&2", 0, "out\n", "err\n"},
                      ExitCase{"NonZero", "exit 3", 3, "", ""},
                      ExitCase{"Signal", "kill -TERM $$", 128 + SIGTERM, "", ""},
                      ExitCase{"ExtraEnvironment", "printf %s \"$HOSTLINK_TEST_VALUE\"", 0, "v a l", ""},
                      // Children start with SIGPIPE at its default although the host ignores it:
                      // `yes` then dies quietly instead of reporting a write error.
                      ExitCase{"DefaultSigpipe", "yes | head -n 1", 0, "y\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// WaitForStdoutLine searches all output seen so far, so "fir" still matches "first" after "second"
// was awaited; the unterminated "part" is in Stdout but never in StdoutLines.
TEST(ChildProcessTest, StdinRoundTripAndLines) {
    ChildProcess child("cat", {});
    child.WriteStdin("first\nsecond\npart");
    EXPECT_TRUE(child.WaitForStdoutLine("second", kPatience));
    EXPECT_TRUE(child.WaitForStdoutLine("fir", kPatience, /*prefix=*/true));
    child.CloseStdin();
    EXPECT_EQ(child.WaitForExit(kPatience), 0);
    EXPECT_THAT(child.StdoutLines(), ElementsAre("first", "second"));
    EXPECT_EQ(child.Stdout(), "first\nsecond\npart");
}

// WaitForExit that runs out of time returns std::nullopt and kills the child, so Running turns
// false.
TEST(ChildProcessTest, WaitsEndWithoutHanging) {
    ChildProcess child("sh", {"-c", "echo ready; exec sleep 60"});
    EXPECT_TRUE(child.WaitForStdoutLine("ready", kPatience));
    EXPECT_FALSE(child.WaitForStdoutLine("never", 50ms));
    EXPECT_FALSE(child.WaitForStdoutLine("rea", 50ms)) << "not a prefix match unless asked";
    EXPECT_TRUE(child.Running());
    EXPECT_EQ(child.WaitForExit(100ms), std::nullopt);
    EXPECT_FALSE(child.Running()) << "timed out child must be killed";
}

// The wait ends once the child's output closes, not at its 60 s limit; the 30 s bound only shows
// that it did not run to the limit.
TEST(ChildProcessTest, WaitForLineEndsWhenOutputEnds) {
    ChildProcess child("sh", {"-c", "echo other"});
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child.WaitForStdoutLine("never", 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// kill with signal 0 fails with ESRCH only when the process is gone and reaped, so this shows the
// destructor also waits for the child.
TEST(ChildProcessTest, DestructorKillsRunningChild) {
    pid_t pid;
    {
        ChildProcess child("sleep", {"60"});
        pid = child.Pid();
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1) << "child still exists";
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcessTest, SignalReachesChild) {
    ChildProcess child("sleep", {"60"});
    child.Signal(SIGINT);
    EXPECT_EQ(child.WaitForExit(kPatience), 128 + SIGINT);
    // Signal after the child has been reaped must neither throw nor reach another process.
    child.Signal(SIGINT);  // after the end: no effect, no error
}

// The shell closes its standard input, so the write meets a closed pipe; WriteStdin must throw
// instead of the host dying of SIGPIPE.
TEST(ChildProcessTest, WritingToClosedStdinThrowsInsteadOfKillingHost) {
    ChildProcess child("sh", {"-c", "exec 0<&-; echo closed; exec sleep 60"});
    ASSERT_TRUE(child.WaitForStdoutLine("closed", kPatience));
    EXPECT_THROW(child.WriteStdin("data\n"), std::system_error);
}

// A program that cannot be started throws in the parent rather than showing up as an exit status.
TEST(ChildProcessTest, MissingProgramThrows) {
    EXPECT_THROW(ChildProcess("/nonexistent-program-for-hostlink", {}), std::system_error);
}

// ---- Host side of the socket, against the fake helper ----

std::string FramingName(Framing f) { return f == Framing::Line ? "line" : "terminator"; }

}  // namespace

namespace rt {
// Defined in rt so that argument-dependent lookup finds it for Framing, which names the
// parameterised cases in failure output.
void PrintTo(Framing f, std::ostream* os) { *os << (f == Framing::Line ? "line" : "terminator"); }
}  // namespace rt

namespace {

class HostTest : public ::testing::TestWithParam<Framing> {
  protected:
    // Each test gets its own Host and therefore its own folder, so parallel tests do not share
    // socket paths.
    Host host{GetParam(), "FakeSock"};
    // The returned reference belongs to the host.
    ChildProcess& Start() {
        auto& helper = host.StartHelper(FAKE_HELPER, {FramingName(GetParam()), "FakeSock"});
        EXPECT_EQ(host.NextMessage(kPatience), "SocketConnected");
        return helper;
    }
};

// Each Host has a folder of its own with mode 0700 holding the socket; the folder is removed when
// the Host goes even while its helper is connected.
TEST_P(HostTest, PrivateFolderIsHelpersTmpdirAndIsRemoved) {
    std::string folder = host.Folder();
    {
        Host other(GetParam(), "FakeSock");
        EXPECT_NE(other.Folder(), folder);
        EXPECT_TRUE(std::filesystem::exists(other.SocketPath()));
        struct stat st {};
        ASSERT_EQ(::stat(other.Folder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        folder = other.Folder();
        other.StartHelper(FAKE_HELPER, {FramingName(GetParam()), "FakeSock"});
        // The helper finds the socket through TMPDIR, so a connection shows that StartHelper sets
        // it to this folder.
        EXPECT_TRUE(other.WaitForConnection(kPatience));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_P(HostTest, FramingBothWays) {
    Start();
    std::string end(hostlink::FramingEnd(GetParam()));
    host.Send("hello world");
    EXPECT_EQ(host.NextMessage(kPatience), "Echo hello world");
    // One message in pieces, then two messages in one packet.
    host.SendRaw("pi");
    host.SendRaw("eces" + end.substr(0, end.size() / 2));
    host.SendRaw(end.substr(end.size() / 2) + "a" + end + "b" + end);
    EXPECT_EQ(host.MessagesUntil("Echo b", kPatience), (Strings{"Echo pieces", "Echo a", "Echo b"}));
    host.Send("burst");
    // MessagesUntil returns through the matching message and leaves "three" for the next read.
    EXPECT_EQ(host.MessagesUntil("two", kPatience), (Strings{"one", "two"}));
    EXPECT_EQ(host.NextMessage(kPatience), "three");
    host.Send("split");
    EXPECT_EQ(host.NextMessage(kPatience), "split-message");
    // The transcript keeps every message received, in order, including those already returned.
    EXPECT_EQ(host.Transcript(), (Strings{"SocketConnected", "Echo hello world", "Echo pieces", "Echo a",
                                          "Echo b", "one", "two", "three", "split-message"}));
}

// A message beyond the host's bound is dropped as it arrives, and the host reads on.
TEST_P(HostTest, DropsAMessageBeyondItsBoundAndReadsOn) {
    Start();
    std::vector<size_t> dropped;
    host.SetDropListener([&dropped](size_t size) { dropped.push_back(size); });
    // One MiB above the bound, so the message must be dropped.
    const size_t size = Host::kMaxMessageBytes + (1 << 20);
    host.Send("huge " + std::to_string(size));
    EXPECT_EQ(host.NextMessage(kPatience), "after");
    // The listener is called once, with the full length of the dropped message.
    EXPECT_EQ(dropped, std::vector<size_t>{size});
    EXPECT_THAT(host.Transcript(), ElementsAre("SocketConnected", "after"));
}

TEST_P(HostTest, TimeoutsReturnEmptyHanded) {
    Start();
    EXPECT_EQ(host.NextMessage(50ms), std::nullopt);
    host.Send("hello");
    // "Echo hello" is read during the failed wait and still recorded in the transcript.
    EXPECT_EQ(host.MessagesUntil("Never", 200ms), std::nullopt);
    EXPECT_THAT(host.Transcript(), ElementsAre("SocketConnected", "Echo hello"));
}

TEST_P(HostTest, EndlessOutputCannotHoldTimedWaits) {
    for (std::string command : {"flood", "stream"}) {
        // A fresh Host for each command, because the endless helper never stops by itself.
        Host flooded(GetParam(), "FakeSock");
        flooded.StartHelper(FAKE_HELPER, {FramingName(GetParam()), "FakeSock"});
        ASSERT_EQ(flooded.NextMessage(kPatience), "SocketConnected");
        flooded.Send(command);
        // Endless messages or a message that never ends must still let each timed wait return at
        // its deadline.
        EXPECT_EQ(flooded.MessagesUntil("Never", 200ms), std::nullopt) << command;
        EXPECT_FALSE(flooded.WaitForClose(100ms)) << command;
    }
}

TEST_P(HostTest, HelperEndEndsConnection) {
    auto& helper = Start();
    host.Send("exit 7");
    // At the helper's end NextMessage returns std::nullopt, and Send afterwards throws.
    EXPECT_EQ(host.NextMessage(kPatience), std::nullopt);
    EXPECT_TRUE(host.ConnectionEnded());
    EXPECT_EQ(helper.WaitForExit(kPatience), 7);
    EXPECT_THROW(host.Send("late"), std::runtime_error);
}

TEST_P(HostTest, ClosingConnectionIsSeenByHelper) {
    auto& helper = Start();
    host.Send("print from helper");
    EXPECT_EQ(host.NextMessage(kPatience), "Printed");
    // Closing gives the helper end of input, so it prints "eof" and exits 0.
    host.CloseConnection();
    EXPECT_EQ(helper.WaitForExit(kPatience), 0);
    EXPECT_THAT(helper.StdoutLines(), ElementsAre("connected", "from helper", "eof"));
    EXPECT_TRUE(host.WaitForClose(0ms));
}

TEST_P(HostTest, NoListenerMeansNoSocket) {
    // Without a listener no socket file exists, so the fake helper's connect fails and it exits 4.
    Host silent(GetParam(), "FakeSock", /*listen=*/false);
    EXPECT_FALSE(std::filesystem::exists(silent.SocketPath()));
    auto& helper = silent.StartHelper(FAKE_HELPER, {FramingName(GetParam()), "FakeSock"});
    EXPECT_EQ(helper.WaitForExit(kPatience), 4);
    EXPECT_THAT(helper.StdoutLines(), ElementsAre("connect failed"));
    EXPECT_FALSE(silent.WaitForConnection(50ms));
    EXPECT_EQ(silent.NextMessage(50ms), std::nullopt);
}

TEST_P(HostTest, SyslogCapture) {
    std::string log = host.Folder() + "/syslog.txt";
    // The environment from SyslogCaptureEnv sends the helper's system log to the file.
    host.StartHelper(FAKE_HELPER, {FramingName(GetParam()), "FakeSock"}, e2e::SyslogCaptureEnv(log));
    ASSERT_EQ(host.NextMessage(kPatience), "SocketConnected");
    host.Send("syslog");
    ASSERT_EQ(host.NextMessage(kPatience), "Logged");
    using Entry = std::pair<int, std::string>;
    // LOG_CRIT | LOG_USER is recorded as LOG_CRIT, %m is expanded from errno ENOENT and %% becomes
    // a single %.
    EXPECT_THAT(
        e2e::SyslogEntries(log),
        ElementsAre(Entry{LOG_ALERT, "alert 1"}, Entry{LOG_CRIT, "missing: No such file or directory, 100%"},
                    Entry{LOG_INFO, "checked"}));
    EXPECT_THAT(e2e::SyslogLines(log),
                ElementsAre("alert 1", "missing: No such file or directory, 100%", "checked"));
}

INSTANTIATE_TEST_SUITE_P(Framings, HostTest, ::testing::Values(Framing::Line, Framing::Terminator),
                         [](const auto& info) { return FramingName(info.param); });

// ---- Small file helpers ----

TEST(E2ESupportTest, FilesRoundTrip) {
    // The Host is made only for its folder.
    Host host(Framing::Line, "unused", /*listen=*/false);
    EXPECT_TRUE(e2e::ReadLines(host.Folder() + "/missing").empty());
    std::string path = e2e::WriteTempFile(host.Folder(), "f.txt", "a\n\nb c\nlast");
    // The empty line and the last line without a newline are both kept.
    EXPECT_THAT(e2e::ReadLines(path), ElementsAre("a", "", "b c", "last"));
    EXPECT_THROW(e2e::WriteTempFile(host.Folder() + "/no/such", "f.txt", "x"), std::runtime_error);
}

}  // namespace
