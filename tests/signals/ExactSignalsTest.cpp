// SIGTERM, SIGINT and SIGHUP end the eXact helper in order, as "Quit" does: the working mode is
// stopped, the instrument disconnected, the last line printed, and the exit status is 0. A
// prompt's wait ends there, without its return to the working mode, and the messages still
// waiting are dropped. Neither a main application that reads nothing nor a standard output that
// nobody reads holds that end up for more than a second. A signal ignored at start stays ignored.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/exact/HelperRun.h"
#include "tests/signals/UnreadPipe.h"
#include "tests/support/E2E.h"
#include "tests/support/SilentPeer.h"

namespace exacte2e {
namespace {

struct SignalCase {
    const char* name;
    int number;
    bool connected;
    std::string mode;  // a "ScanMode" to choose before the signal, or none
    Messages lastCalls;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class ExactSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(ExactSignals, EndTheHelperInOrder) {
    const SignalCase& c = GetParam();
    HelperRun run;
    if (c.connected) run.Connect();
    if (!c.mode.empty()) run.Exchange("ScanMode " + c.mode);
    run.host.Helper().Signal(c.number);
    run.ExpectOrderlyEnd(0);
    // Without the status poll's own reads, which may come between the mode and the end.
    auto calls = run.Journal();
    std::erase_if(calls, [](const std::string& call) {
        return call == "Execute \"MEAS GET FILTERPOSITION\"" || call == "IsDataReady" ||
               call == "ScanGetStatus" || call == "GetSampleCount" || call == "GetCalProgress";
    });
    ASSERT_GE(calls.size(), c.lastCalls.size());
    EXPECT_EQ(Messages(calls.end() - static_cast<std::ptrdiff_t>(c.lastCalls.size()), calls.end()),
              c.lastCalls);
    // Nothing more reaches the main application; the link just ends.
    EXPECT_TRUE(run.host.WaitForClose(kTimeout));
}

INSTANTIATE_TEST_SUITE_P(
    Termination, ExactSignals,
    testing::Values(
        SignalCase{"TermConnected", SIGTERM, true, {}, {"Disconnect"}},
        SignalCase{"IntConnected", SIGINT, true, {}, {"Disconnect"}},
        SignalCase{"HupConnected", SIGHUP, true, {}, {"Disconnect"}},
        SignalCase{"TermInSpotMode", SIGTERM, true, "0", {"Execute \"Menu Go SpotClosed\"", "Disconnect"}},
        SignalCase{"TermInScanMode", SIGTERM, true, "1", {"ScanAbort", "Disconnect"}},
        SignalCase{"TermNotConnected", SIGTERM, false, {}, {"Disconnect"}}),
    [](const auto& info) { return info.param.name; });

using Clock = std::chrono::steady_clock;

// The calls from the last one equal to `call` on, without it; all of them when there is none.
Messages After(const Messages& calls, const std::string& call) {
    const auto last = std::find(calls.rbegin(), calls.rend(), call);
    return Messages(last == calls.rend() ? calls.begin() : last.base(), calls.end());
}

// The messages behind the last one equal to `message`.
Messages Behind(const Messages& messages, const std::string& message) {
    const auto last = std::find(messages.rbegin(), messages.rend(), message);
    return Messages(last.base(), messages.end());
}

struct PromptCase {
    const char* name;
    std::string mode;
    Messages finish;  // the calls of the shutdown's stop of the working mode
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class ExactSignalInAPromptsWait : public testing::TestWithParam<PromptCase> {};

// A signal in a blocking prompt's wait ends the prompt there: its timed return (the display
// cleared, the block lifted, the working mode started again) is not run, nor the prompt waiting
// behind it; the instrument gets the shutdown's stop and its close, the main application only
// "DeviceConnected False".
TEST_P(ExactSignalInAPromptsWait, EndsThePromptThereAndRunsNothingWaiting) {
    HelperRun run;
    run.Connect();
    run.Exchange("ScanMode " + GetParam().mode);
    run.host.Send("Prompt True 30 Hello");
    run.host.Send("Prompt False 0 Behind");
    // The block has stopped the working mode: the wait begins.
    run.Until("ScanSpotStop True");
    run.host.Helper().Signal(SIGTERM);
    run.ExpectOrderlyEnd(0);
    ASSERT_TRUE(run.host.WaitForClose(kTimeout));
    EXPECT_EQ(Behind(run.host.Transcript(), "ScanSpotStop True"), Messages{"DeviceConnected False"});
    Messages finish = GetParam().finish;
    finish.push_back("Disconnect");
    EXPECT_EQ(After(run.Journal(), "Execute \"Menu Go SpotClosed\""), finish);
}

INSTANTIATE_TEST_SUITE_P(Termination, ExactSignalInAPromptsWait,
                         testing::Values(PromptCase{"ScanMode1", "1", {"ScanAbort"}},
                                         PromptCase{"ScanMode4", "4", {}}),
                         [](const auto& info) { return info.param.name; });

// A main application that reads nothing, with a long reply waiting for it: the helper waits for
// it no longer than for a standard output that nobody reads, and ends.
TEST(ExactSignalWithAPeerThatReadsNothing, EndsWithinTwoSeconds) {
    hostlink::Host host(hostlink::Framing::Terminator, kSocketFileName, false);
    e2e::SilentPeer peer(host.Folder(), kSocketFileName, rt::Framing::Terminator);
    const std::string journal = host.Folder() + "/journal.txt";
    // More than the socket holds, so the reply waits in the helper for the peer.
    const std::string scenario = R"({"commands": {"Long": ")" + std::string(size_t{2} << 20, 'r') + "\"}}";
    host.StartHelper(
        std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper", {},
        {{"SENVOLA_SIM_JOURNAL", journal},
         {"SENVOLA_SIM_SCENARIO", e2e::WriteTempFile(host.Folder(), "scenario.json", scenario)}});
    ASSERT_TRUE(peer.Accept(kTimeout));
    ASSERT_TRUE(peer.Send("Connect"));
    ASSERT_TRUE(peer.ReadUntil("Log Using autoscan", kTimeout));
    ASSERT_TRUE(peer.Send("Execute Long"));
    // The reply goes out right behind the instrument's answer.
    ASSERT_TRUE(e2e::WaitForLines(
        journal, [](const Messages& calls) { return std::ranges::count(calls, "Execute \"Long\"") > 0; },
        kTimeout));
    const auto signalled = Clock::now();
    host.Helper().Signal(SIGTERM);
    EXPECT_EQ(host.Helper().WaitForExit(kTimeout), 0);
    EXPECT_LT(Clock::now() - signalled, 2s);
}

// A standard output that nobody reads: however the helper is asked to end, it disconnects the
// instrument, waits for room for its last line no longer than the bound of its way out, and ends.
class ExactEndWithAStandardOutputThatNobodyReads : public testing::TestWithParam<const char*> {};

TEST_P(ExactEndWithAStandardOutputThatNobodyReads, EndsWithinTwoSeconds) {
    hostlink::Host host(hostlink::Framing::Terminator, kSocketFileName);
    e2e::UnreadPipe output(host.Folder());
    output.Fill();
    const std::string journal = host.Folder() + "/journal.txt";
    const e2e::Launch launch =
        e2e::WithRedirections(output.Redirection(), std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper");
    host.StartHelper(launch.program, launch.args, {{"SENVOLA_SIM_JOURNAL", journal}});
    ASSERT_EQ(host.NextMessage(kTimeout), "SocketConnected");
    host.Send("Connect");
    ASSERT_TRUE(host.MessagesUntil("Log Using autoscan", kTimeout));
    const auto asked = Clock::now();
    if (std::string(GetParam()) == "Quit") {
        host.Send("Quit");
    } else {
        host.Helper().Signal(SIGTERM);
    }
    EXPECT_EQ(host.Helper().WaitForExit(kTimeout), 0);
    EXPECT_LT(Clock::now() - asked, 2s);
    Messages calls = e2e::ReadLines(journal);
    std::erase(calls, "IsConnected");
    std::erase(calls, "GetLastErrorCode");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Disconnect");
}

INSTANTIATE_TEST_SUITE_P(Endings, ExactEndWithAStandardOutputThatNobodyReads, testing::Values("Term", "Quit"),
                         [](const auto& info) { return std::string(info.param); });

// Under nohup SIGHUP stays ignored: the helper serves on, and SIGTERM still ends it in order.
TEST(ExactIgnoredSignals, StayIgnoredAndTheOthersStillEndTheHelper) {
    HelperRun::Options options;
    options.program = IGNORING_LAUNCHER;
    options.args = {std::to_string(SIGHUP), std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper"};
    HelperRun run(options);
    run.Connect();
    run.host.Helper().Signal(SIGHUP);
    // Each exchange takes a pass of the main loop at least: a helper that took the signal would
    // have ended at the top of the pass after it.
    EXPECT_EQ(run.Exchange("SerialNumber"), Messages{"SerialNumber XR-000123"});
    EXPECT_EQ(run.Exchange("SerialNumber"), Messages{"SerialNumber XR-000123"});
    run.host.Helper().Signal(SIGTERM);
    run.ExpectOrderlyEnd(0);
    EXPECT_EQ(run.Journal().back(), "Disconnect");
}

}  // namespace
}  // namespace exacte2e
