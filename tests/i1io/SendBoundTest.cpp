// A main application that stops reading: what waits to be sent to it stays bounded. A line that
// finds no room within the wait a slow peer is given takes the way of a failed write, and no
// line leaves in part or out of order.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "i1io_helper/LineBound.h"
#include "tests/i1io/HelperSession.h"
#include "tests/support/E2E.h"
#include "tests/support/SilentPeer.h"

namespace i1io_e2e {
namespace {

TEST(SendBound, WhatWaitsForAPeerThatDoesNotReadIsBounded) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    HelperSession session(false);
    e2e::SilentPeer peer(session.host.Folder(), "SenvolaI1IO", rt::Framing::Line);
    session.Start();
    ASSERT_TRUE(peer.Accept(10s));
    ASSERT_TRUE(peer.ReadUntil("SocketConnected", 10s));
    const pid_t pid = session.host.Helper().Pid();
    const long before = e2e::ResidentKiB(pid);

    // Each out-of-range count is named in its reply: a reply as long as the command.
    constexpr int kCommands = 12;
    const size_t digits = i1io::kMaxLineBytes - 64;
    std::vector<std::string> commands;
    std::vector<std::string> expected;
    for (int i = 0; i < kCommands; ++i) {
        const std::string count = std::to_string(i + 1) + std::string(digits, '9');
        commands.push_back("PatchCount " + count);
        expected.push_back("Log PatchCount " + count + " is out of range");
    }
    commands.push_back("Ack");
    expected.push_back("Ack");
    ASSERT_TRUE(peer.Send(commands));
    const auto received = peer.ReadUntil("Ack", 180s);
    ASSERT_TRUE(received.has_value());
    const long peak = e2e::PeakResidentKiB(pid);
    const long after = e2e::ResidentKiB(pid);

    // Every line that did not arrive took the failed-write way: its tries and the retry error.
    const size_t lost = expected.size() - received->size();
    size_t tries = 0;
    size_t retryErrors = 0;
    for (const std::string& line : session.Stdout()) {
        tries += line == "i1IOIPCHelper Socket Write Error ";
        retryErrors += line == "i1IOIPCHelper Socket write retry error";
    }
    EXPECT_EQ(retryErrors, lost);
    EXPECT_EQ(tries, 4 * lost);
    const long oneExchange = static_cast<long>((commands[0].size() + expected[0].size()) / 1024);
    e2e::ExpectWholeInOrderAndBounded(*received, expected, {oneExchange, peak, before, after});
    ASSERT_TRUE(peer.Send("Quit"));
    EXPECT_EQ(session.Exit(60s), 0);
}

}  // namespace
}  // namespace i1io_e2e
