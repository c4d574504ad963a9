// SIGTERM, SIGINT and SIGHUP end the eXact helper in order, as "Quit" does: the working mode is
// stopped, the instrument disconnected, the last line printed, and the exit status is 0. A signal
// ignored at start stays ignored.

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/exact/HelperRun.h"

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
