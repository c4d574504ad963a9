// What the main application sends cannot blow the helper's memory up, whatever the shape of a
// message at the bound, also when the main application stops reading or floods the link with
// empty messages: the helper's own high-water mark stays within twice the message and its
// replies and 32 MiB (the link's own bounds included, also when they are full), and what it holds
// afterwards comes back near what it held before.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "exact_helper/MessageBound.h"
#include "runtime/MessageLink.h"
#include "tests/exact/HelperRun.h"
#include "tests/support/E2E.h"
#include "tests/support/SilentPeer.h"

namespace exacte2e {
namespace {

constexpr long kMiB = 1024;  // in KiB, as /proc gives them
// A message this long still goes through: it is just within the bound.
constexpr size_t kLong = exact::kMaxMessageBytes - 64;
// What the slowest runs take (the shapes before the bound held the helper for half a minute).
constexpr auto kLongWait = 120s;

std::string Repeated(std::string_view piece, size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

long Peak(hostlink::Host& host) { return e2e::PeakResidentKiB(host.Helper().Pid()); }
long Resident(hostlink::Host& host) { return e2e::ResidentKiB(host.Helper().Pid()); }

size_t Bytes(const Messages& messages) {
    size_t bytes = 0;
    for (const std::string& message : messages) bytes += message.size() + rt::kMessageTerminator.size();
    return bytes;
}

struct Shape {
    const char* name;
    std::string command;
};

std::vector<Shape> Shapes() {
    const std::string promptHead = "Prompt False 0 ";
    const size_t text = kLong - promptHead.size();
    std::string names;
    for (int i = 0; i < 1024; ++i) names += (i ? ";" : "") + std::string(16000, 'M');
    return {
        {"Prompt of marks", promptHead + std::string(text, '!')},
        {"Prompt of C1 controls", promptHead + Repeated("\xC2\x85", text)},
        {"Prompt of one-letter words", promptHead + Repeated("a ", text)},
        {"Prompt of plain letters", promptHead + std::string(text, 'a')},
        {"Execute with one long word", "Execute " + std::string(kLong - 8, 'w')},
        {"Execute with one-letter words", "Execute" + Repeated(" a", kLong - 7)},
        {"MeasurementMode with long names", "MeasurementMode " + names},
        {"an unknown word and blanks", "Unknown" + std::string(kLong - 8, ' ') + "x"},
    };
}

TEST(Memory, EveryShapeOfAMessageAtTheBoundStaysWithinTwiceItsSizeAndItsReplies) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        HelperRun run;
        run.Connect();
        run.Exchange("GetSampleCount");
        const long before = Resident(run.host);
        e2e::SendInPieces(run.host, shape.command + std::string(rt::kMessageTerminator));
        run.host.Send("Marker");
        const auto replies = run.host.MessagesUntil("Log eXact helper unknown command Marker", kLongWait);
        ASSERT_TRUE(replies.has_value());
        const long peak = Peak(run.host);
        const long after = Resident(run.host);
        const long bound = 2 * static_cast<long>((shape.command.size() + Bytes(*replies)) / 1024) + 32 * kMiB;
        std::printf("[ figures  ] %s: peak %ld MiB, resident %ld MiB before, %ld MiB after\n", shape.name,
                    peak / kMiB, before / kMiB, after / kMiB);
        EXPECT_LT(peak, bound) << "peak " << peak << " KiB";
        EXPECT_LT(after - before, 16 * kMiB) << "resident " << before << " KiB before, " << after << " after";
        run.Quit();
    }
}

// The texts that the helper would hand to the instrument or keep have bounds of their own: a
// longer one is refused with its length before anything is copied, and nothing reaches the
// instrument; one at the bound goes through.
TEST(Memory, ATextBeyondItsBoundIsRefusedWithItsLength) {
    struct Case {
        std::string line;
        Messages reply;        // after the line's own log message
        std::string function;  // the library call it leads to at the bound
    };
    const std::string names = std::string(65536 - 3, 'M') + ";M1";
    const Case cases[] = {
        {"Prompt False 0  " + std::string(4097, 'a'), {"Log Prompt refused: 4097 bytes, more than 4096"}, ""},
        {"Execute " + std::string(65537, 'x'),
         {"Log Execute refused: 65537 bytes, more than 65536", "Execute "},
         ""},
        {"MeasurementMode " + names + "M",
         {"Log MeasurementMode refused: 65537 bytes, more than 65536", "MeasurementMode M0;M1;M2;M3"},
         ""},
        {"Execute " + std::string(65536, 'x'),
         {"Execute <03>"},
         "Execute \"" + std::string(65536, 'x') + "\""},
    };
    HelperRun run;
    run.Connect();
    run.Exchange("MeasurementMode M0;M1;M2;M3", "G");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        const size_t calls = run.Journal().size();
        // The switch position and set names that MeasurementMode reports are left out.
        Messages reply = run.Exchange(c.line, "G");
        std::erase_if(reply, [](const std::string& m) {
            return m.starts_with("SpectralSetCount") ||
                   m.starts_with("Log received Command GetSwitchPosition");
        });
        EXPECT_EQ(reply, c.reply);
        Messages executed;
        const Messages journal = run.Journal();
        for (size_t i = calls; i < journal.size(); ++i)
            if (journal[i].starts_with("Execute ") && journal[i] != "Execute \"MEAS GET FILTERPOSITION\"")
                executed.push_back(journal[i]);
        EXPECT_EQ(executed, c.function.empty() ? Messages{} : Messages{c.function});
    }
    // A prompt at its bound reaches the display.
    run.Exchange("Prompt False 0 " + std::string(4096, 'a'));
    const Messages journal = run.Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(),
                        "Execute \"MENU Prompt DISPLAY " + std::string(4096, 'a') + "\""),
              journal.end());
    run.Quit();
}

// The main application sends twelve long commands whose replies are as long, and reads nothing
// until it has sent them all. What waits to be sent stays bounded: a reply that finds no room
// within the wait a slow peer is given is lost whole, no message leaves in part, and what does
// arrive comes in the order it was sent.
TEST(Memory, WhatWaitsForAPeerThatDoesNotReadIsBounded) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    hostlink::Host host(hostlink::Framing::Terminator, kSocketFileName, false);
    e2e::SilentPeer peer(host.Folder(), kSocketFileName, rt::Framing::Terminator);
    host.StartHelper(std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper", {},
                     {{"SENVOLA_SIM_JOURNAL", host.Folder() + "/journal.txt"}});
    ASSERT_TRUE(peer.Accept(kTimeout));
    ASSERT_TRUE(peer.ReadUntil("SocketConnected", kTimeout));
    const long before = Resident(host);

    constexpr int kCommands = 12;
    std::vector<std::string> commands;
    Messages expected;
    for (int i = 0; i < kCommands; ++i) {
        const std::string name = std::to_string(i) + std::string(kLong - 14, 'n');
        commands.push_back("GetOption " + name);
        expected.push_back("Log received Command " + commands.back());
        // No instrument is connected: the option reads as empty.
        expected.push_back("GetOption " + name + " ");
    }
    commands.push_back("Marker");
    expected.push_back("Log received Command Marker");
    expected.push_back("Log eXact helper unknown command Marker");
    ASSERT_TRUE(peer.Send(commands));
    const auto received = peer.ReadUntil("Log eXact helper unknown command Marker", kLongWait);
    ASSERT_TRUE(received.has_value());
    const long peak = Peak(host);
    const long after = Resident(host);

    // Whole messages only, each one of those expected, in their order.
    const long oneExchange =
        static_cast<long>((commands[0].size() + expected[0].size() + expected[1].size()) / 1024);
    e2e::ExpectWholeInOrderAndBounded(*received, expected, {oneExchange, peak, before, after});
    ASSERT_TRUE(peer.Send("Quit"));
    EXPECT_EQ(host.Helper().WaitForExit(kLongWait), std::optional<int>(0)) << host.Helper().Stderr();
}

// Writes all of `bytes` to the host's end of the socket, waiting as long as the helper takes them
// up to the timeout; false once the helper has gone or the timeout has passed.
bool WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return bytes.empty();
}

// A flood of empty messages waits within the read-ahead bound: each waiting message counts what it
// costs to keep, its record, not only its text. (When they counted their text only, 128 MiB of
// bare terminators took the helper to 260 MiB.) A thread writes the flood and a marker as fast as
// the socket takes them, so the helper reads on until its bound is full before it takes them.
// (A flood of one-letter messages fills the bound the same way, but each of them is answered
// twice: it would take a minute.)
TEST(Memory, AFloodOfEmptyMessagesWaitsWithinTheReadAheadBound) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    const std::string end(rt::kMessageTerminator);
    const std::string flood = Repeated(end, size_t{16} << 20) + "Marker" + end;
    HelperRun run;
    run.Connect();
    run.Exchange("GetSampleCount");
    const long before = Resident(run.host);
    bool written = false;
    std::thread writer([&, fd = run.host.InputFd()] { written = WriteAll(fd, flood, kLongWait); });
    const auto replies = run.host.MessagesUntil("Log eXact helper unknown command Marker", kLongWait);
    writer.join();
    EXPECT_TRUE(written);
    ASSERT_TRUE(replies.has_value());
    EXPECT_EQ(*replies, (Messages{"Log received Command Marker", "Log eXact helper unknown command Marker"}));
    const long peak = Peak(run.host);
    std::printf("[ figures  ] peak %ld KiB, resident %ld KiB before\n", peak, before);
    EXPECT_LT(peak - before, 32 * kMiB) << "peak " << peak << " KiB";
    run.Quit();
}

}  // namespace
}  // namespace exacte2e
