/*
 * Runs the real helper binary as a child of a host link and drives it through that link's socket.
 * Each start builds the child's environment from the syslog capture, the simulator's journal path
 * and an optional scenario file, all kept in the host's folder. Commands go out as lines, and
 * answers are collected from the host's message stream up to a barrier ("Ack") or up to a given
 * prefix. The journal is read afresh from its file on every query. Find and InOrder check that
 * expected lines appear in order among captured output, with other lines allowed between them.
 */
#include "tests/i1io/HelperSession.h"

#include <gtest/gtest.h>

#include "tests/support/E2E.h"

namespace i1io_e2e {

std::string ReleaseBinary() { return std::string(SENVOLA_BIN_DIR) + "/Senvolai1IOHelper"; }

std::string DevelopmentBinary() { return std::string(SENVOLA_BIN_DIR) + "/Senvolai1IOHelper-dev"; }

// Members initialise in declaration order, and host is declared first, so host.Folder() is ready
// when the two paths are built.
HelperSession::HelperSession(bool listen)
    : host(hostlink::Framing::Line, "SenvolaI1IO", listen),
      journalPath(host.Folder() + "/journal.txt"),
      syslogPath(host.Folder() + "/syslog.txt") {}

hostlink::ChildProcess& HelperSession::Start(const std::vector<std::string>& args,
                                             const std::string& scenario, const std::string& binary) {
    std::map<std::string, std::string> all = e2e::SyslogCaptureEnv(syslogPath);
    all["SENVOLA_SIM_JOURNAL"] = journalPath;
    // The scenario file is written only for non-empty text; without it the simulator falls back to
    // its default instrument.
    if (!scenario.empty())
        all["SENVOLA_SIM_SCENARIO"] = e2e::WriteTempFile(host.Folder(), "scenario.json", scenario);
    // std::map::insert keeps keys that are already present, so an entry in env cannot override the
    // syslog, journal or scenario variables set above.
    all.insert(env.begin(), env.end());
    return host.StartHelper(binary, args, all);
}

// A failed ASSERT here returns only from this function; the calling test goes on running with a
// failure recorded.
void HelperSession::StartConnected(const std::string& scenario, const std::string& binary) {
    Start({"Tryi1IO"}, scenario, binary);
    ASSERT_TRUE(host.WaitForConnection(5s));
    ASSERT_EQ(host.NextMessage(5s), "SocketConnected");
}

std::vector<std::string> HelperSession::CommandUntil(const std::string& command, const std::string& prefix) {
    host.Send(command);
    std::optional<std::vector<std::string>> messages = host.MessagesUntil(prefix, 10s);
    EXPECT_TRUE(messages.has_value()) << "no \"" << prefix << "\" after \"" << command << "\"";
    return messages.value_or(std::vector<std::string>{});
}

std::vector<std::string> HelperSession::Command(const std::string& command) {
    // Command and barrier go out in one write, so "Ack" cannot reach the helper ahead of the
    // command.
    host.SendRaw(command + "\nAck\n");
    return UntilAck();
}

std::vector<std::string> HelperSession::UntilAck() {
    std::optional<std::vector<std::string>> messages = host.MessagesUntil("Ack", 10s);
    EXPECT_TRUE(messages.has_value()) << "no \"Ack\"";
    if (!messages || messages->empty()) return {};
    // MessagesUntil includes the "Ack" itself, so dropping the last element leaves just the
    // command's own answers; a timeout yields an empty vector.
    messages->pop_back();
    return *messages;
}

std::optional<int> HelperSession::Exit(std::chrono::milliseconds timeout) {
    std::optional<int> status = host.Helper().WaitForExit(timeout);
    EXPECT_TRUE(status.has_value()) << "the helper did not end";
    return status;
}

std::vector<std::string> HelperSession::Stdout() { return host.Helper().StdoutLines(); }

std::vector<std::string> HelperSession::Journal() const { return e2e::ReadLines(journalPath); }

namespace {

std::vector<std::string> LinesOf(const std::vector<std::string>& journal, const std::string& function) {
    std::vector<std::string> lines;
    for (const std::string& line : journal) {
        // The name must be followed by a blank or end the line, so "I1_GetPosition" does not match
        // a line of "I1_GetPositionX ...".
        if (line.rfind(function + " ", 0) == 0 || line == function) lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::vector<std::string> HelperSession::JournalOf(const std::string& function) const {
    return LinesOf(Journal(), function);
}

bool HelperSession::WaitForJournalOf(const std::string& function, size_t count,
                                     std::chrono::milliseconds timeout) const {
    // The predicate runs on each fresh read of the journal and succeeds once at least `count`
    // lines of the function are present.
    return e2e::WaitForLines(
        journalPath,
        [&](const std::vector<std::string>& journal) { return LinesOf(journal, function).size() >= count; },
        timeout);
}

std::vector<std::pair<int, std::string>> HelperSession::Syslog() const {
    return e2e::SyslogEntries(syslogPath);
}

size_t Find(const std::vector<std::string>& lines, const std::string& line, size_t from) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i] == line) return i;
    }
    return std::string::npos;
}

// Each search resumes one past the previous hit: for lines {a,b,a,c}, expected {a,c} finds a at 0
// and c at 3, so it is true, while {c,a} finds c at 3 and no a from 4 on, so it is false. An empty
// `expected` is true.
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& line : expected) {
        at = Find(lines, line, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

}  // namespace i1io_e2e
