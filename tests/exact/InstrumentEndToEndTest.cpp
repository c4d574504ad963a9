// Instrument control through the real helper and the simulated library: the connection and its
// repeat, the quitting queries, error reports, the interface version and the text commands.

#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/exact/HelperRun.h"

namespace exacte2e {
namespace {

// Library calls from the last "Connect" on.
Messages CallsSinceConnect(const HelperRun& run) {
    auto calls = run.Journal();
    for (size_t i = calls.size(); i-- > 0;) {
        if (calls[i] == "Connect")
            return Messages(calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end());
    }
    return {};
}

const Messages kConnectedSequence = {
    "Log received Command Connect",
    "Log received Command SerialNumber",
    "SerialNumber XR-000123",
    "Log received Command APIVersion",
    "APIVersion 1.2",
    "Log received Command ScanSupported",
    "ScanSupported True",
    "Log received Command WaveLengthCount",
    "WaveLengthCount 31",
    "Log received Command AvailableSettings",
    "AvailableSettings Illuminant;Observer;Aperture",
    "Log received Command GetSwitchPosition",
    "GetSwitchPosition 0",
    "Log received Command GetCalibrationMode",
    "GetCalibrationMode Instrument",
    "Log received Command GetCalibrationSteps",
    "GetCalibrationSteps White;Black",
    "GotSpectralSetNames M0;M1;M2;M3",
    "SpectralSetCount 4",
    "Log received Command IsM0M1Compliant",
    "IsM0M1Compliant True",
    "Connect True",
    "Log Using autoscan False",
};

TEST(Connect, RunsItsFollowUpQueriesInOrderBeforeItsReply) {
    HelperRun run;
    EXPECT_EQ(run.Connect(), kConnectedSequence);
    EXPECT_EQ(
        CallsSinceConnect(run),
        (Messages{"Connect", "GetSerialNum", "GetInterfaceVersion", "ScanIsSupported", "GetWavelengthCount",
                  "GetAvailableSettings", "Execute \"MEAS GET FILTERPOSITION\"", "GetCalMode", "GetCalSteps",
                  "GetSpectralSetCount", "GetSpectralSetName 0", "GetSpectralSetName 1",
                  "GetSpectralSetName 2", "GetSpectralSetName 3", "Execute \"IsM0M1Compliant\""}));
    // Facts read once are kept; the settings list is sent again only after it changed.
    EXPECT_EQ(run.Exchange("SerialNumber"), Messages{"SerialNumber XR-000123"});
    EXPECT_EQ(run.Exchange("AvailableSettings"), Messages{"AvailableSettings "});
    auto again = run.Command("Connect True", "Log Using autoscan");
    EXPECT_NE(std::find(again.begin(), again.end(), "AvailableSettings "), again.end());
    EXPECT_EQ(again[again.size() - 2], "Connect True");
    run.Quit();
    EXPECT_EQ(run.Journal().back(), "Disconnect");
}

// Sends "Connect" and, once it runs, `line`, which arrives in its waits; gives what came after
// the echo of "Connect" up to the end of its arm.
Messages ConnectMeeting(HelperRun& run, const std::string& line) {
    run.host.Send("Connect");
    run.Until("Log received Command Connect");
    run.host.Send(line);
    return run.Until("Log Using autoscan");
}

TEST(Connect, CommandsArrivingDuringItsWaitsRunInsideIt) {
    HelperRun run;
    const auto sent = ConnectMeeting(run, "ScanMode 2");
    const auto echo = std::find(sent.begin(), sent.end(), "ScanMode 2");
    ASSERT_NE(echo, sent.end());
    EXPECT_EQ(*(echo - 1), "Log received Command ScanMode 2");
    EXPECT_LT(echo, std::find(sent.begin(), sent.end(), "Connect True"));
    run.Quit();
}

// A "Connect" that arrives while one runs does not run inside it: right behind the running one's
// reply it gets that reply, and the instrument is connected once.
TEST(Connect, OneArrivingWhileOneRunsIsAnsweredWithItsResult) {
    HelperRun run;
    const auto first = ConnectMeeting(run, "Connect");
    EXPECT_EQ(std::count(first.begin(), first.end(), "Log received Command Connect"), 1);
    EXPECT_EQ(first[first.size() - 2], "Connect True");
    EXPECT_EQ(run.Until("Log Using autoscan"), (Messages{"Connect True", "Log Using autoscan False"}));
    const auto calls = run.Journal();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Connect"), 1);
    run.Quit();
}

// A "Connect" sent after a "Disconnect" or a loss inside the running one does not take that
// one's result, which no longer holds: it connects again right after it, and its reply tells how
// that went.
TEST(Connect, OneSentAfterTheInstrumentWentInsideTheRunningOneConnectsAgainAfterIt) {
    // The queries again, the settings list now unchanged.
    Messages again(kConnectedSequence.begin() + 1, kConnectedSequence.end());
    *std::find(again.begin(), again.end(), "AvailableSettings Illuminant;Observer;Aperture") =
        "AvailableSettings ";
    struct Case {
        std::string name;
        std::string scenario;
        std::string before;  // sent with the second "Connect", in front of it
        Messages first;      // from there to the running one's end
        Messages second;     // the second connection
    };
    const Case cases[] = {
        {"Disconnect",
         "",
         "Disconnect",
         {"Log received Command Disconnect", "Disconnect True", "DeviceConnected False",
          "Log received Command Connect", "Log received Command IsM0M1Compliant", "DeviceConnected False",
          "IsM0M1Compliant False", "Connect True", "Log Using autoscan False"},
         again},
        // Unplugged once the set names are read; the sample count's connection test finds it gone.
        {"loss",
         R"({"actions": [{"after": "GetSpectralSetName", "count": 4, "do": "unplug"}]})",
         "GetSampleCount",
         {"Log received Command GetSampleCount", "DeviceError 5 Instrument disconnected",
          "DeviceConnected False", "GetSampleCount 0", "Log received Command Connect",
          "Log received Command IsM0M1Compliant", "IsM0M1Compliant False", "Connect True",
          "Log Using autoscan False"},
         {"DeviceError 1 Instrument not found", "Connect False", "Log Using autoscan False"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperRun run({.scenario = c.scenario});
        run.host.Send("Connect");
        // Its 100 ms wait before the compliance question follows this reply.
        run.Until("SpectralSetCount");
        run.host.SendRaw(c.before + " <vx|vx>Connect <vx|vx>");
        EXPECT_EQ(run.Until("Log Using autoscan"), c.first);
        EXPECT_EQ(run.Until("Log Using autoscan"), c.second);
        const auto calls = run.Journal();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Connect"), 2);
        if (c.second == again) {
            EXPECT_EQ(run.Exchange("DeviceConnected"), Messages{"DeviceConnected True"});
        }
        run.Quit();
    }
}

// A main application that sends "Connect" again as soon as the helper has taken in the last one,
// while no reply has come: each is answered, none nests inside another, so a stack of 1 MiB holds
// (nested, these sends would need several), and a signal still ends the helper in order.
TEST(Connect, ResentOnEachEchoEachIsAnsweredAndTheStackHolds) {
    constexpr int kSends = 2500;
    HelperRun run({.args = {"-c", "ulimit -s 1024 && exec \"$0\"",
                            std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper"},
                   .program = "/bin/sh"});
    for (int i = 0; i < kSends; ++i) {
        run.host.Send("Connect");
        ASSERT_TRUE(run.host.MessagesUntil("Log received Command Connect", kTimeout))
            << i << " taken in, then " << run.host.Helper().Stderr();
    }
    const Messages& transcript = run.host.Transcript();
    for (auto replies = std::count(transcript.begin(), transcript.end(), "Connect True"); replies < kSends;) {
        const auto message = run.host.NextMessage(kTimeout);
        ASSERT_TRUE(message.has_value()) << replies << " replies, then " << run.host.Helper().Stderr();
        if (*message == "Connect True") ++replies;
    }
    run.host.Helper().Signal(SIGTERM);
    run.ExpectOrderlyEnd(0);
    EXPECT_EQ(run.Journal().back(), "Disconnect");
    ASSERT_TRUE(run.host.WaitForClose(kTimeout));
    // Each reply is the whole reply of a "Connect".
    for (size_t i = 0; i < transcript.size(); ++i) {
        if (transcript[i] != "Connect True") continue;
        ASSERT_LT(i + 1, transcript.size());
        EXPECT_EQ(transcript[i + 1], "Log Using autoscan False");
    }
}

TEST(Connect, FailedConnectIsRepeatedThroughTheDispatcherUntilItSucceeds) {
    HelperRun run(
        {.scenario = R"({"connect": [false, false, true]})", .env = {{"SENVOLA_EXACT_REPEAT_MS", "200"}}});
    EXPECT_EQ(run.Connect(), (Messages{"Log received Command Connect", "DeviceError 1 Instrument not found",
                                       "Connect False", "Log Using autoscan False"}));
    // The same error code is not reported again.
    EXPECT_EQ(run.Until("Log Using autoscan"),
              (Messages{"Log received Command Connect False", "Connect False", "Log Using autoscan False"}));
    auto connected = run.Until("Log Using autoscan");
    Messages expected = kConnectedSequence;
    expected.front() = "Log received Command Connect False";
    EXPECT_EQ(connected, expected);
    // Connected: the timer is off, nothing more is repeated.
    EXPECT_EQ(run.Exchange("ScanMode 4"), Messages{"ScanMode 4"});
    run.Quit();
    EXPECT_EQ(std::count(run.host.Transcript().begin(), run.host.Transcript().end(), "Connect True"), 1);
}

TEST(Connect, ALostInstrumentIsReportedOnceAndNotRetried) {
    HelperRun run(
        {.scenario = R"({"actions": [{"after": "Execute", "arg": "IsM0M1Compliant", "do": "unplug"}]})"});
    run.Connect();
    EXPECT_EQ(run.Until("DeviceConnected"),
              (Messages{"DeviceError 5 Instrument disconnected", "DeviceConnected False"}));
    EXPECT_EQ(run.Exchange("DeviceConnected"), (Messages{"Quit", "DeviceConnected False"}));
    run.ExpectOrderlyEnd(0);
}

struct QuittingQuery {
    std::string line;
    Messages sent;
};

class QuittingQueryWithoutInstrument : public ::testing::TestWithParam<QuittingQuery> {};

TEST_P(QuittingQueryWithoutInstrument, RepliesThenEndsTheHelper) {
    HelperRun run;
    run.host.Send(GetParam().line);
    auto sent = run.Until(GetParam().sent.back());
    EXPECT_EQ(sent.front(), "Log received Command " + GetParam().line);
    sent.erase(sent.begin());
    EXPECT_EQ(sent, GetParam().sent);
    EXPECT_TRUE(run.host.WaitForClose(kTimeout));
    run.ExpectOrderlyEnd(0);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QuittingQueryWithoutInstrument,
    ::testing::Values(
        QuittingQuery{"DeviceConnected", {"Quit", "DeviceConnected False"}},
        QuittingQuery{"GetSwitchPosition", {"Quit", "GetSwitchPosition -1"}},
        QuittingQuery{"StartSubstrate", {"DeviceBlocked False", "Quit", "StartSubstrate False"}},
        QuittingQuery{"MeasurementMode M0",
                      {"MeasurementMode M0", "GotSpectralSetNames M0;M1;M2;M3", "SpectralSetCount 4",
                       "Log received Command GetSwitchPosition", "Quit", "GetSwitchPosition -1"}}),
    [](const auto& info) { return info.param.line.substr(0, info.param.line.find(' ')); });

TEST(ErrorReport, EachNewNonZeroCodeIsReportedOnce) {
    HelperRun run({.scenario = R"({"failures": [
        {"function": "SetOption", "calls": [1, 2, 4], "code": 7},
        {"function": "SetOption", "calls": [3], "code": 0},
        {"function": "SetOption", "calls": [5], "code": 8, "text": "Bad value"}]})"});
    run.Connect();
    const Messages results = {"SetOption Illuminant D65 False"};
    EXPECT_EQ(run.Exchange("SetOption Illuminant D65"),
              (Messages{"DeviceError 7 SetOption failed", results[0]}));
    EXPECT_EQ(run.Exchange("SetOption Illuminant D65"), results);
    EXPECT_EQ(run.Exchange("SetOption Illuminant D65"), results);  // code 0: nothing to report
    EXPECT_EQ(run.Exchange("SetOption Illuminant D65"), results);
    EXPECT_EQ(run.Exchange("SetOption Illuminant D65"), (Messages{"DeviceError 8 Bad value", results[0]}));
    EXPECT_EQ(run.Exchange("SetOption Illuminant D65"), Messages{"SetOption Illuminant D65 True"});
    EXPECT_EQ(run.Exchange("GetOption Illuminant"), Messages{"GetOption Illuminant D65"});
    run.Quit();
}

struct VersionCase {
    std::string version;
    bool current;  // 1.2 or later
    std::string shown;
};

class InterfaceVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(InterfaceVersion, StripScansAndComplianceNeedVersion12) {
    const auto& param = GetParam();
    HelperRun run({.scenario = nlohmann::json{{"interfaceVersion", param.version}}.dump()});
    const auto connect = run.Connect();
    EXPECT_NE(std::find(connect.begin(), connect.end(), "APIVersion " + param.shown), connect.end());
    if (param.current) {
        EXPECT_EQ(run.Exchange("ScanConfig 12 2.5"), Messages{"ScanConfig True"});
        EXPECT_EQ(run.Exchange("ScanStatus"), Messages{"ScanStatus 0"});
        EXPECT_EQ(run.Exchange("IsM0M1Compliant"), Messages{"IsM0M1Compliant True"});
        EXPECT_EQ(run.Exchange("ScanStart").back(), "ScanStart True");
        EXPECT_EQ(run.Exchange("ScanStart"), Messages{});  // refused while running
    } else {
        EXPECT_EQ(run.Exchange("ScanConfig 12 2.5"),
                  (Messages{"Log ScanConfig called on API < 1.2", "ScanConfig False"}));
        EXPECT_EQ(run.Exchange("ScanStatus"),
                  (Messages{"Log ScanGetStatus called on API < 1.2", "ScanStatus 0"}));
        EXPECT_EQ(run.Exchange("IsM0M1Compliant"), Messages{"IsM0M1Compliant False"});
        EXPECT_EQ(run.Exchange("ScanStart"), (Messages{"Log ScanStart on API < 1.2", "ScanStart False"}));
        const auto calls = run.Journal();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Execute \"IsM0M1Compliant\""), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ScanConfig 12 2.5"), 0);
    }
    run.Quit();
}

INSTANTIATE_TEST_SUITE_P(Versions, InterfaceVersion,
                         ::testing::Values(VersionCase{"", false, "1.1"}, VersionCase{"1.10", false, "1.1"},
                                           VersionCase{"1.19", false, "1.19"},
                                           VersionCase{"1.2", true, "1.2"}, VersionCase{"2", true, "2"}),
                         [](const auto& info) { return "Version" + std::to_string(info.index); });

TEST(TextCommands, SucceedOnlyOnTheWholeReply00) {
    HelperRun run({.scenario = R"({"failures": [
        {"function": "Execute", "arg": "Menu Go SpotClosed", "calls": [1], "result": "<09>", "code": 21,
         "text": "Spot mode busy"},
        {"function": "Execute", "arg": "Sample Clear All", "calls": [1], "result": "<00> ", "code": 22}],
        "switchPosition": 2})"});
    EXPECT_EQ(run.Exchange("Execute MEAS GET FILTERPOSITION"), Messages{"Execute "});  // not connected
    run.Connect();
    EXPECT_EQ(run.Exchange("ScanSpotStop"),
              (Messages{"DeviceError 21 Spot mode busy", "ScanSpotStop False"}));
    EXPECT_EQ(run.Exchange("ScanSpotStop"), Messages{"ScanSpotStop True"});
    EXPECT_EQ(run.Exchange("ClearSamples"),
              (Messages{"DeviceError 22 Execute failed", "ClearSamples False"}));
    EXPECT_EQ(run.Exchange("ClearSamples"), Messages{"ClearSamples True"});
    EXPECT_EQ(run.Exchange("GetCalibrationStatus"), Messages{"GetCalibrationStatus OK"});
    EXPECT_EQ(run.Exchange("Execute MEAS GET FILTERPOSITION"), Messages{"Execute 2"});
    EXPECT_EQ(run.Exchange("ScanSpot"),
              (Messages{"GotSpectralSetNames M0;M1;M2;M3", "SpectralSetCount 4",
                        "Log received Command GetSwitchPosition", "GetSwitchPosition 2", "ScanSpot True"}));
    EXPECT_EQ(run.Exchange("StartSubstrate"), (Messages{"DeviceBlocked False", "StartSubstrate True"}));
    // The substrate command's own calls run in one piece on the main thread; the status poll may
    // read the switch again after it, before the journal is looked at.
    const auto calls = CallsSinceConnect(run);
    const auto paper = std::find(calls.rbegin(), calls.rend(), "Execute \"TASKLISTPAPER SET 2\"");
    ASSERT_NE(paper, calls.rend());
    const auto at = calls.rend() - paper - 1;
    ASSERT_GE(at, 1);
    ASSERT_LT(at + 1, static_cast<std::ptrdiff_t>(calls.size()));
    EXPECT_EQ(Messages(calls.begin() + at - 1, calls.begin() + at + 2),
              (Messages{"Execute \"MEAS GET FILTERPOSITION\"", "Execute \"TASKLISTPAPER SET 2\"",
                        "Execute \"menu go tasklistpaper\""}));
    run.Quit();
}

struct ShutdownCase {
    int mode;
    Messages lastCalls;
};

class Shutdown : public ::testing::TestWithParam<ShutdownCase> {};

TEST_P(Shutdown, StopsTheChosenModeThenDisconnects) {
    HelperRun run;
    run.Connect();
    run.Exchange("ScanMode " + std::to_string(GetParam().mode));
    run.Quit();
    // Without the status poll's own reads, which may come between the mode and the end.
    auto calls = run.Journal();
    std::erase_if(calls, [](const std::string& call) {
        return call == "Execute \"MEAS GET FILTERPOSITION\"" || call == "IsDataReady" ||
               call == "ScanGetStatus";
    });
    const auto& expected = GetParam().lastCalls;
    ASSERT_GE(calls.size(), expected.size() + 1);
    EXPECT_EQ(Messages(calls.end() - static_cast<std::ptrdiff_t>(expected.size() + 1), calls.end() - 1),
              expected);
    EXPECT_EQ(calls.back(), "Disconnect");
}

INSTANTIATE_TEST_SUITE_P(Modes, Shutdown,
                         ::testing::Values(ShutdownCase{4, {"Execute \"IsM0M1Compliant\""}},
                                           ShutdownCase{7, {"Execute \"IsM0M1Compliant\""}},
                                           ShutdownCase{0, {"Execute \"Menu Go SpotClosed\""}},
                                           ShutdownCase{2, {"Execute \"Menu Go SpotClosed\""}},
                                           ShutdownCase{1, {"ScanAbort"}}, ShutdownCase{3, {"ScanAbort"}}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

}  // namespace
}  // namespace exacte2e
