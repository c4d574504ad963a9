// Device events from the library's thread, their queue and drain, and the connection check.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/i1io/HelperSession.h"

namespace i1io_e2e {
namespace {

TEST(Events, HeldUntilTheFirstConnectThenSentInOrder) {
    HelperSession session;
    session.StartConnected(R"({"events": [{"code": 4113}, {"code": 17}, {"code": 3}]})");
    auto& helper = session.host.Helper();
    ASSERT_TRUE(helper.WaitForStdoutLine("*** Event Callback: 3", 5s));
    // Drain ticks pass without a connected device: each answered barrier takes a pass of the main
    // loop, and in each pass's 0.1 s sleep a tick (every 50 ms) falls due, fired before the line
    // is read; the passes after the first all began once the events were printed.
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(session.Command(""), std::vector<std::string>{});
    EXPECT_EQ(session.host.Transcript(), (std::vector<std::string>{"SocketConnected", "Ack", "Ack", "Ack"}));
    EXPECT_EQ(session.CommandUntil("Connect 0", "LampRestore"),
              (std::vector<std::string>{"Connect True", "IOArrival", "ProArrival", "LampRestore"}));
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    EXPECT_TRUE(InOrder(session.Stdout(),
                        {"*** Event Callback: 4113", "*** Event Callback: 17", "*** Event Callback: 3"}));
}

TEST(Events, BurstKeepsItsOrderAndEveryEventGetsItsMessage) {
    // One moment, right after the device opened; 19 is a code the helper does not know, and 0
    // ends one drain, leaving the rest for the next.
    HelperSession session;
    session.StartConnected(R"({"events": [
        {"code": 4113, "afterCall": "I1_OpenDevice"}, {"code": 4114, "afterCall": "I1_OpenDevice"},
        {"code": 17, "afterCall": "I1_OpenDevice"}, {"code": 19, "afterCall": "I1_OpenDevice"},
        {"code": 0, "afterCall": "I1_OpenDevice"}, {"code": 18, "afterCall": "I1_OpenDevice"},
        {"code": 3, "afterCall": "I1_OpenDevice"}, {"code": 2, "afterCall": "I1_OpenDevice"},
        {"code": 1, "afterCall": "I1_OpenDevice"}],
      "devices": [{"position": [120.5, 80]}]})");
    EXPECT_EQ(session.CommandUntil("Connect 0", "GetPosition"),
              (std::vector<std::string>{"Connect True", "IOArrival", "IODeparture", "ProArrival",
                                        "ProDeparture", "LampRestore", "ScanReady", "GetPosition 120.5 80"}));
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    const std::vector<std::string> lines = session.Stdout();
    EXPECT_TRUE(InOrder(lines, {"*** Event Callback: 19", "*** Event Callback Will Raise IODeparture",
                                "i1IOIPCHelper  wrote to socket IODeparture"}));
    EXPECT_TRUE(InOrder(lines, {"*** Event Callback Will Raise ProDeparture",
                                "i1IOIPCHelper  wrote to socket ProDeparture"}));
}

TEST(Events, PositionEventWhenThePositionCannotBeRead) {
    HelperSession session;
    session.StartConnected(R"({"events": [{"code": 1, "afterCall": "I1_OpenDevice"}],
        "failures": [{"function": "I1_GetPosition", "error": 77, "text": "Head lost"}]})");
    EXPECT_EQ(session.CommandUntil("Connect 0", "GetPosition"),
              (std::vector<std::string>{"Connect True", "DeviceError 77 Head lost", "GetPosition 0 0"}));
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
}

TEST(Events, ConnectionCheckAsksEveryTwoSecondsAndSendsNothing) {
    // The table goes away (status 4, no event code) soon after the connection.
    HelperSession session;
    session.StartConnected(R"({"events": [{"status": 4, "afterCall": "I1_OpenDevice", "delayMs": 100}]})");
    const auto connecting = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    // The query of "Connect", then two checks: the second comes two periods after "Connect" at
    // the earliest.
    ASSERT_TRUE(session.WaitForJournalOf("I1_GetConnectionStatus", 3));
    EXPECT_GE(std::chrono::steady_clock::now() - connecting, 3900ms);
    EXPECT_EQ(session.Command(""), std::vector<std::string>{});
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    EXPECT_EQ(session.host.Transcript(),
              (std::vector<std::string>{"SocketConnected", "Connect True", "Ack", "Ack"}));
    // One query of "Connect", then the check's, which see the table gone.
    const std::vector<std::string> queries = session.JournalOf("I1_GetConnectionStatus");
    ASSERT_GE(queries.size(), 3u);
    EXPECT_LE(queries.size(), 4u);
    EXPECT_EQ(queries.back(), "I1_GetConnectionStatus device=0 -> 4");
}

}  // namespace
}  // namespace i1io_e2e
