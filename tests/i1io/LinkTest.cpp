// The socket link: line framing both ways, write failures, and errors that end the helper.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i1io_helper/LineBound.h"
#include "tests/i1io/HelperSession.h"
#include "tests/support/E2E.h"

namespace i1io_e2e {
namespace {

TEST(Link, FramingOfReceivedLines) {
    struct Case {
        const char* name;
        std::vector<std::string> packets;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"split over packets", {"PatchWi", "dth 2", ".5\n"}, {"Log PatchWidth set to 2.5"}},
        {"two lines in one packet",
         {"PatchWidth 1\nPatchHeight 2\n"},
         {"Log PatchWidth set to 1", "Log PatchHeight set to 2"}},
        {"CR LF", {"PatchWidth 3\r\n"}, {"Log PatchWidth set to 3"}},
        {"blanks at both ends", {"  PatchWidth 4  \n"}, {"Log PatchWidth set to 4"}},
        {"inner carriage return", {"Patch\rWidth 5\n"}, {"Log PatchWidth set to 5"}},
        {"multibyte text",
         {"TopLeft 5 gr\xC3\xBC\xC3", "\x9F\xE2\x82\xAC\n"},
         {"Log Top left point set to 5/gr\xC3\xBC\xC3\x9F\xE2\x82\xAC"}},
        {"one argument of two", {"TopLeft 5\n"}, {"Log Top left point set to 5/"}},
        {"empty line", {"\n", "\r\n"}, {}},
        {"word not in the table", {"MeasurementMode\n"}, {}},
        {"word that only begins with a table word", {"Ack1\n"}, {}},
        {"words after the second argument", {"TopLeft 1 2 3\n"}, {"Log Top left point set to 1/2"}},
        {"two blanks make an empty argument", {"PatchWidth  7\n"}, {"Log PatchWidth set to 0"}},
        {"numbers that are not finite",
         {"PatchWidth nan\nPatchHeight 1e999\n"},
         {"Log PatchWidth set to 0", "Log PatchHeight 1e999 is out of range"}},
    };
    HelperSession session;
    session.StartConnected();
    for (const Case& c : cases) {
        // The barrier rides in the last packet, so it cannot overtake the line it follows.
        std::vector<std::string> packets = c.packets;
        packets.back() += "Ack\n";
        ASSERT_TRUE(e2e::SendApartRead(session.host, packets)) << c.name;
        EXPECT_EQ(session.UntilAck(), c.messages) << c.name;
    }
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
}

// The helper's "Log" line for a dropped line of `size` bytes.
std::string DroppedNotice(size_t size) {
    return "Log A message of " + std::to_string(size) + " bytes was dropped: longer than " +
           std::to_string(i1io::kMaxLineBytes) + " bytes";
}

TEST(Link, LineBeyondTheBoundIsDroppedWithANoticeAndTheHelperServesOn) {
    HelperSession session;
    session.StartConnected();
    session.host.SendRaw("PatchWidth 1\n");
    const std::string piece(1 << 20, 'W');
    for (int i = 0; i < 40; ++i) session.host.SendRaw(piece);
    session.host.SendRaw("\nPatchWidth 2\nAck\n");
    EXPECT_EQ(session.UntilAck(),
              (std::vector<std::string>{"Log PatchWidth set to 1", DroppedNotice(40 * piece.size()),
                                        "Log PatchWidth set to 2"}));
    // The message was never held whole: the bound and one socket read are all it took (36 MiB
    // measured; the sanitizer build's own bookkeeping about doubles that).
    const long peak = e2e::PeakResidentKiB(session.host.Helper().Pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, e2e::kAddressSanitizer ? 120 * 1024 : 64 * 1024) << "peak " << peak << " KiB";
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
}

// The bound counts a line as it arrives: the blanks and carriage returns that the cleaning then
// drops count too, the line feed does not.
TEST(Link, BoundCountsTheBytesAsTheyArrive) {
    const size_t bound = i1io::kMaxLineBytes;
    struct Case {
        size_t size;  // of the line, its line feed not counted
        std::string message;
    };
    const std::vector<Case> cases = {
        {bound, "Log PatchWidth set to 3"},
        {bound + 1, DroppedNotice(bound + 1)},
    };
    HelperSession session;
    session.StartConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string line = " \r PatchWidth 3\r";
        for (size_t i = 0; line.size() < c.size; ++i) line += i % 2 ? '\r' : ' ';
        e2e::SendInPieces(session.host, line + "\nAck\n");
        EXPECT_EQ(session.UntilAck(), std::vector<std::string>{c.message});
    }
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
}

TEST(Link, LinesBehindQuitAreStillDispatched) {
    HelperSession session;
    session.StartConnected();
    session.host.SendRaw("Quit\nAck\n");
    EXPECT_EQ(session.host.NextMessage(5s), "Ack");
    EXPECT_EQ(session.Exit(), 0);
    EXPECT_TRUE(session.host.WaitForClose(2s));
}

// The line behind the failing one is still served (the "Ack"), as lines behind a "Quit" are.
TEST(Link, ErrorInsideACommandEndsTheHelperWithATraceOnly) {
    struct Case {
        std::string command;
        std::string error;
        std::string quoted;  // the command as its report quotes it; empty: whole
    };
    std::string euros;
    for (int i = 0; i < 400; ++i) euros += "\xE2\x82\xAC";
    // Before any connection the options need a device handle; the device list is empty of index 9.
    // A long line is quoted as far as 1024 bytes hold it and the note of its cut, behind a whole
    // character: the 330th euro sign would end at byte 1001 of the 999 left beside the note.
    const std::vector<Case> cases = {
        {"PatchGap 2.5", "Exception 1 ", ""},
        {"Connect 9", "Exception 2 ", ""},
        {"PatchGap 2 " + euros, "Exception 1 ",
         "PatchGap 2 " + euros.substr(0, 329 * 3) + " [cut: 1211 bytes in all]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 20));
        const std::string quoted = c.quoted.empty() ? c.command : c.quoted;
        HelperSession session;
        session.StartConnected();
        session.host.SendRaw(c.command + "\nAck\n");
        EXPECT_EQ(session.Exit(), 1);
        session.host.WaitForClose(1s);
        EXPECT_EQ(session.host.Transcript(), (std::vector<std::string>{"SocketConnected", "Ack"}));
        const std::string stderrText = session.host.Helper().Stderr();
        EXPECT_NE(stderrText.find("\"" + quoted + "\": " + c.error), std::string::npos) << stderrText;
        const auto entries = session.Syslog();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0].second.find("\"" + quoted + "\": " + c.error), std::string::npos)
            << entries[0].second;
        // Standard output gets nothing about it.
        for (const std::string& line : session.Stdout())
            EXPECT_EQ(line.find(c.error), std::string::npos) << line;
    }
}

// A main application that still sends but no longer reads: every write of the helper fails.
class DeafPeer {
  public:
    explicit DeafPeer(const std::string& path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ::unlink(path.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0) {
            ADD_FAILURE() << "cannot listen on " << path;
        }
    }
    ~DeafPeer() {
        if (connection_ >= 0) ::close(connection_);
        ::close(listener_);
    }
    bool Accept() {
        connection_ = ::accept(listener_, nullptr, nullptr);
        return connection_ >= 0;
    }
    // Reads until `line` has arrived as a whole line.
    bool ReadUntil(const std::string& line) {
        char buffer[4096];
        while (received_.find(line + "\n") == std::string::npos) {
            const ssize_t got = ::read(connection_, buffer, sizeof buffer);
            if (got <= 0) return false;
            received_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(connection_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void StopReading() { ::shutdown(connection_, SHUT_RD); }

  private:
    int listener_ = -1;
    int connection_ = -1;
    std::string received_;
};

TEST(Link, FourFailedWritesCloseTheDeviceAndTheHelperGoesOn) {
    HelperSession session(false);
    DeafPeer peer(session.host.SocketPath());
    auto& helper = session.Start();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.ReadUntil("SocketConnected"));
    peer.Send("Connect 0\n");
    ASSERT_TRUE(peer.ReadUntil("Connect True"));
    peer.StopReading();
    peer.Send("Ack\n");
    EXPECT_EQ(session.Exit(), 0);
    const std::vector<std::string> lines = helper.StdoutLines();
    const size_t first = Find(lines, "i1IOIPCHelper Socket Write Error ");
    ASSERT_NE(first, std::string::npos) << helper.Stdout();
    ASSERT_LE(first + 7, lines.size()) << helper.Stdout();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + first, lines.begin() + first + 7),
        (std::vector<std::string>{"i1IOIPCHelper Socket Write Error ", "i1IOIPCHelper Socket Write Error ",
                                  "i1IOIPCHelper Socket Write Error ", "i1IOIPCHelper Socket Write Error ",
                                  "i1IOIPCHelper Socket write retry error", "i1IO closed", "library reset"}))
        << helper.Stdout();
    // The one close of the write failure; the destructor leaves the closed handle alone.
    EXPECT_EQ(session.JournalOf("I1_CloseDevice").size(), 1u);
}

}  // namespace
}  // namespace i1io_e2e
