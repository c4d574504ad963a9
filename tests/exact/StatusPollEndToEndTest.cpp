// The status poll through the real helper: the filter switch, spot data, a whole strip scan, the
// paper task list, and an instrument lost in the middle of a pass.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/exact/HelperRun.h"

namespace exacte2e {
namespace {

// Waits until the journal holds `count` calls equal to `call`.
bool WaitForCalls(const HelperRun& run, const std::string& call, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto calls = run.Journal();
        if (static_cast<size_t>(std::count(calls.begin(), calls.end(), call)) >= count) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

size_t CountOf(const Messages& messages, const std::string& message) {
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
}

// What the poll sent on its own: everything but the log lines of received commands.
Messages PollMessages(const Messages& messages) {
    Messages own;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(own),
                 [](const std::string& m) { return !m.starts_with("Log received Command "); });
    return own;
}

nlohmann::json Payload(const std::string& message, const std::string& word) {
    EXPECT_TRUE(message.starts_with(word + " ")) << message;
    return nlohmann::json::parse(message.substr(word.size() + 1));
}

// The set of the next "SpotData", which the poll sends right behind its `log` line.
nlohmann::json NextSpotSet(HelperRun& run, const std::string& log) {
    const auto sent = PollMessages(run.Until("SpotData"));
    if (sent.size() < 2) {
        ADD_FAILURE() << "no SpotData behind a log line";
        return nlohmann::json::object();
    }
    EXPECT_EQ(sent[sent.size() - 2], log);
    return Payload(sent.back(), "SpotData");
}

const std::string kSwitchRead = "Execute \"MEAS GET FILTERPOSITION\"";

TEST(StatusPoll, ReportsASwitchMoveOnceAndOnlyTheMove) {
    // The first reading is the "Connect" arm's; the poll's second one finds the switch moved.
    HelperRun run({.scenario = R"({"actions": [{"do": "switch", "position": 2, "after": "Execute",
                                                "arg": "MEAS GET FILTERPOSITION", "count": 2}]})"});
    run.Connect();
    EXPECT_EQ(run.Until("GetSwitchPosition"), Messages{"GetSwitchPosition 2"});
    ASSERT_TRUE(WaitForCalls(run, kSwitchRead, 6));
    run.Quit();
    const auto& transcript = run.host.Transcript();
    EXPECT_EQ(CountOf(transcript, "GetSwitchPosition 2"), 1u);
    EXPECT_EQ(CountOf(transcript, "GetSwitchPosition 0"), 1u);  // the "Connect" arm's reply
}

TEST(StatusPoll, HandsSpotDataOverOnceAndClearsTheSamples) {
    HelperRun run({.scenario = R"({"wavelengths": [400, 550, 700],
        "samples": [[[10, 20, 30], [11, 21, 31], [12, 22, 32], [13, 23, 33]]],
        "actions": [{"do": "measure", "after": "Execute", "arg": "Menu Go SpotOpen"}]})"});
    run.Connect();
    run.host.Send("ScanMode 0");
    run.host.Send("ScanSpot");
    auto set = NextSpotSet(run, "Log Spot available in Data Ready");
    // The default expected conditions, in percent divided by 100.
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set["M0"]["Coordinates"], nlohmann::json({0.1, 0.2, 0.3}));
    EXPECT_EQ(set["M2"]["Coordinates"], nlohmann::json({0.12, 0.22, 0.32}));
    EXPECT_EQ(set["M3"]["Special"], "");
    ASSERT_TRUE(WaitForCalls(run, "Execute \"Sample Clear All\"", 1));
    const size_t readyTests = CountOf(run.Journal(), "IsDataReady");
    ASSERT_TRUE(WaitForCalls(run, "IsDataReady", readyTests + 3));
    run.Quit();
    EXPECT_EQ(CountOf(run.host.Transcript(), "Log Spot available in Data Ready"), 1u);
}

// The simulated instrument's 31 wavelengths make curves of 31 values, not the i1iO's 36. While
// the socket is connected every message goes there and nothing to standard output.
TEST(StatusPoll, SpotCurvesFollowTheWavelengthCountAndGoToTheSocketOnly) {
    HelperRun run(
        {.scenario = R"({"actions": [{"do": "measure", "after": "Execute", "arg": "Menu Go SpotOpen"}]})"});
    const auto connected = run.Connect();
    EXPECT_EQ(CountOf(connected, "WaveLengthCount 31"), 1u);
    run.host.Send("ScanMode 0");
    run.host.Send("ScanSpot");
    const auto sent = PollMessages(run.Until("SpotData"));
    ASSERT_FALSE(sent.empty());
    const auto set = Payload(sent.back(), "SpotData");
    EXPECT_EQ(set.size(), 3u);
    for (const auto& [name, curve] : set.items()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(curve["ChannelCount"], 31);
        EXPECT_EQ(curve["Coordinates"].size(), 31u);
    }
    run.Quit();
    EXPECT_EQ(run.host.Helper().StdoutLines(), Messages{"SenvolaEXactHelper Process terminating"});
}

TEST(StatusPoll, FollowsAStripScanToItsDataAndDoesNotRestartARunningScan) {
    HelperRun run({.scenario = R"({"wavelengths": [400, 550, 700, 710],
        "scan": {"count": 3, "sequence": [{"status": 1, "polls": 1}, {"status": 2, "polls": 1}, {"status": 3}],
                 "data": [["10.5 11  12.25", null, null, null]]}})"});
    run.Connect();
    run.host.Send("ScanMode 1");
    // Before any start the library is idle, which differs from "no status seen yet".
    EXPECT_EQ(PollMessages(run.Until("ScanStatus")), (Messages{"ScanMode 1", "ScanStatus 0"}));
    run.host.Send("ScanStart");
    const auto sent = PollMessages(run.Until("ScanData"));
    const Messages expected = {"GotSpectralSetNames M0;M1;M2;M3",
                               "SpectralSetCount 4",
                               "GetSwitchPosition 0",
                               "ScanStart True",
                               "ScanStatus 1",
                               "ScanStatus 2",
                               "ScanStatus 3",
                               "Log 3 Scans available in scancomplete",
                               "Log Got 3 Spectral sets"};
    ASSERT_EQ(sent.size(), expected.size() + 1);
    EXPECT_EQ(Messages(sent.begin(), sent.end() - 1), expected);
    const auto scans = Payload(sent.back(), "ScanData");
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_EQ(scans[0]["M0"]["Coordinates"], nlohmann::json({0.105, 0.11, 0.0, 0.1225}));
    for (const auto& patch : scans) {
        EXPECT_EQ(patch.size(), 3u);
        EXPECT_FALSE(patch.contains("M1"));
        EXPECT_EQ(patch["M2"]["Special"], "");
    }
    // Status 3 holds: nothing more is reported, and the restart is refused while the scan runs.
    const size_t reads = CountOf(run.Journal(), "ScanGetStatus");
    ASSERT_TRUE(WaitForCalls(run, "ScanGetStatus", reads + 3));
    run.Quit();
    EXPECT_EQ(CountOf(run.host.Transcript(), "ScanStatus 3"), 1u);
    EXPECT_EQ(CountOf(run.Journal(), "ScanStart"), 1u);
}

// A strip of one patch is read through the spot readings, which give the scanned patch: the
// values of its scan text, not zeros.
TEST(StatusPoll, HandsAOnePatchStripOverAsTheScannedPatch) {
    HelperRun run({.scenario = R"({"wavelengths": [400, 550, 700],
        "scan": {"sequence": [{"status": 1, "polls": 1}, {"status": 2, "polls": 1}, {"status": 3}],
                 "data": [["10.5 11 12.25", "1 2 3", "20  30", null]]}})"});
    run.Connect();
    run.host.Send("ScanMode 1");
    run.host.Send("ScanConfig 1 8");
    run.host.Send("ScanStart");
    auto set = NextSpotSet(run, "Log Spot available in scancomplete");
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set["M0"]["Coordinates"], nlohmann::json({0.105, 0.11, 0.1225}));
    EXPECT_EQ(set["M2"]["Coordinates"], nlohmann::json({0.2, 0.0, 0.3}));
    // A set without scripted text carries the generated curve, which is no curve of zeros.
    ASSERT_EQ(set["M3"]["Coordinates"].size(), 3u);
    EXPECT_GT(set["M3"]["Coordinates"][0].get<double>(), 0.0);
    run.Quit();
    EXPECT_EQ(CountOf(run.Journal(), "ScanConfig 1 8"), 1u);
}

// With "MeasurementMode M9", a set the instrument lacks, a measurement holds no curve: neither a
// spot nor a strip goes out, and a line names the set.
TEST(StatusPoll, AMeasurementOfASetTheInstrumentLacksFailsNamingIt) {
    struct Case {
        std::string mode;
        std::string start;
        Messages sent;  // the poll's last lines on the measurement
    };
    const Case cases[] = {
        {"0",
         "ScanSpot",
         {"Log Spot available in Data Ready",
          "Log Spot not handed over: the instrument has no spectral set M9"}},
        {"1",
         "ScanStart",
         {"Log 10 Scans available in scancomplete", "Log Got 10 Spectral sets",
          "Log Scan not handed over: the instrument has no spectral set M9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        HelperRun run(
            {.scenario =
                 R"({"actions": [{"do": "measure", "after": "Execute", "arg": "Menu Go SpotOpen"}]})"});
        run.Connect();
        EXPECT_EQ(run.Exchange("MeasurementMode M9").front(), "MeasurementMode M9");
        run.host.Send("ScanMode " + c.mode);
        run.host.Send(c.start);
        const auto sent = run.Until(c.sent.back().substr(0, 12));
        ASSERT_GE(sent.size(), c.sent.size());
        EXPECT_EQ(Messages(sent.end() - static_cast<std::ptrdiff_t>(c.sent.size()), sent.end()), c.sent);
        run.Quit();
        EXPECT_TRUE(std::none_of(
            run.host.Transcript().begin(), run.host.Transcript().end(),
            [](const auto& m) { return m.starts_with("SpotData") || m.starts_with("ScanData"); }));
    }
}

TEST(StatusPoll, PaperTaskListHandsOverTwoPaperMeasurementsThenReportsStatus5) {
    // The simulator's substrate steps: 5, 1, 5, then idle.
    HelperRun run;
    run.Connect();
    run.host.Send("ScanMode 1");
    run.host.Send("SubstrateScan True");
    run.Until("ScanStatus 0");
    run.host.Send("StartSubstrate");
    run.Until("StartSubstrate");
    const auto sent = PollMessages(run.Until("ScanStatus 0"));
    const Messages expected = {"Log Calling SpotStart",
                               "Log Starting Measurement",
                               "Log Paper Spot available in Data Ready",
                               "SpotData",
                               "ScanStatus 1",
                               "Log Calling SpotStart",
                               "Log Starting Measurement",
                               "Log Paper Spot available in Data Ready",
                               "SpotData",
                               "ScanStatus 5",
                               "ScanStatus 0"};
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        if (expected[i] != "SpotData") {
            EXPECT_EQ(sent[i], expected[i]) << i;
            continue;
        }
        const auto set = Payload(sent[i], "SpotData");
        EXPECT_EQ(set.size(), 3u);
        for (const auto& curve : set) EXPECT_EQ(curve["Special"], "Paper");
    }
    run.Quit();
    const auto journal = run.Journal();
    EXPECT_EQ(CountOf(journal, "Measure"), 2u);
    // The spot mode opened for the first paper measurement serves the second.
    EXPECT_EQ(CountOf(journal, "Execute \"Menu Go SpotOpen\""), 1u);
}

TEST(StatusPoll, InstrumentLostBetweenItsConnectionTestAndTheSwitchReadingEndsTheHelper) {
    // The "Connect" arm's last call comes during the waits of a pass without an instrument; the
    // next connection test is the following pass's own.
    HelperRun run({.scenario = R"({"actions": [{"do": "unplug", "afterCheck": true, "after": "Execute",
                                                "arg": "IsM0M1Compliant"}]})"});
    run.Connect();
    EXPECT_EQ(run.Until("GetSwitchPosition"),
              (Messages{"DeviceError 5 Instrument disconnected", "DeviceConnected False", "Quit",
                        "GetSwitchPosition -1"}));
    run.ExpectOrderlyEnd(0);
}

}  // namespace
}  // namespace exacte2e
