// Paths of docs/protocol.md off the main ones, against the real helpers and the simulators: what
// needs an open device, what a command answers without one, and the eXact helper's working modes,
// prompts and end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/exact/HelperRun.h"
#include "tests/i1io/MeasurementSession.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string kNeedsDevice = "Needs an open device.";

// The command rows of the i1iO helper's table: the command as written ("Position <x> <y>") and
// whether its reply says it needs an open device.
std::vector<std::pair<std::string, bool>> I1ioRows() {
    std::ifstream in(std::string(SENVOLA_SOURCE_DIR) + "/docs/protocol.md");
    EXPECT_TRUE(in);
    std::vector<std::pair<std::string, bool>> rows;
    const std::regex row(R"re(^\| `([^`]+)` \| (.*)$)re");
    bool inI1io = false;
    bool inCommands = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) inI1io = line == "## Senvolai1IOHelper";
        if (line.rfind("### ", 0) == 0) inCommands = line == "### Commands";
        if (std::smatch match; inI1io && inCommands && std::regex_search(line, match, row)) {
            rows.emplace_back(match[1].str(), match[2].str().rfind(kNeedsDevice, 0) == 0);
        }
    }
    return rows;
}

// A command line for a row, each placeholder given a value the command takes.
std::string Sample(const std::string& syntax) {
    static const std::map<std::string, std::string> values = {
        {"<index>", "0"},    {"<n>", "2"},         {"<mm>", "5"},
        {"<bool>", "True"},  {"<x>", "10"},        {"<y>", "20"},
        {"<modes>", "M0"},   {"<direction>", "1"}, {"<value>", "IndicatorLedOff"},
        {"<base64>", "e30="}};
    std::string line = syntax;
    for (const auto& [placeholder, value] : values) {
        for (size_t at; (at = line.find(placeholder)) != std::string::npos;)
            line.replace(at, placeholder.size(), value);
    }
    EXPECT_EQ(line.find('<'), std::string::npos) << "no sample value for " << syntax;
    return line;
}

// Every command the reference marks ends the helper before "Connect", with nothing on the socket.
TEST(I1ioReference, CommandsMarkedAsNeedingADeviceEndTheHelperWithoutOne) {
    size_t marked = 0;
    for (const auto& [syntax, needsDevice] : I1ioRows()) {
        if (!needsDevice) continue;
        ++marked;
        const std::string command = Sample(syntax);
        i1io_e2e::HelperSession session;
        session.StartConnected();
        Lines messages = session.Command(command);
        // A spot without a required condition says so before it reaches the device.
        std::erase(messages, "Log No Illumination requirement set. Cancelling scan");
        std::erase(messages, "Log i1IOHelper setting up spot scan");
        EXPECT_EQ(messages, Lines{}) << command;
        EXPECT_EQ(session.Exit(), 1) << command;
        EXPECT_NE(session.host.Helper().Stderr().find("Exception 1 No device is open"), std::string::npos)
            << command << ": " << session.host.Helper().Stderr();
    }
    EXPECT_GE(marked, 14u);
}

// ... and every other one answers without a device: all of them in one session still end with
// "Quit" and exit status 0.
TEST(I1ioReference, CommandsNotMarkedServeWithoutADevice) {
    i1io_e2e::HelperSession session;
    session.StartConnected();
    size_t sent = 0;
    for (const auto& [syntax, needsDevice] : I1ioRows()) {
        const std::string word = syntax.substr(0, syntax.find(' '));
        if (needsDevice || word == "Connect" || word == "Quit") continue;
        session.Command(Sample(syntax));
        ++sent;
    }
    EXPECT_GE(sent, 20u);
    i1io_e2e::QuitSession(session);
}

TEST(I1ioReference, FirmwareOfAnInstrumentWithoutATableAndOfNoDevice) {
    {
        i1io_e2e::HelperSession session;
        session.Start({"Pro"}, R"({"devices": [{"table": false}]})");
        ASSERT_TRUE(session.host.WaitForConnection(5s));
        ASSERT_EQ(session.host.NextMessage(5s), "SocketConnected");
        ASSERT_EQ(session.Command("Connect 0"), Lines{"Connect True"});
        EXPECT_EQ(session.Command("Firmware"),
                  (Lines{"DeviceError 3 Unknown option I1T_FirmwareVersion", "Firmware 0.00"}));
        i1io_e2e::QuitSession(session);
    }
    i1io_e2e::HelperSession session;
    session.StartConnected(R"({"devices": []})");
    EXPECT_EQ(session.Command("Firmware"), Lines{});
    EXPECT_EQ(session.Exit(), 1);
}

// The development build reads commands from standard input after a socket error; a "Connect"
// there that fails does not end it.
TEST(I1ioReference, DevelopmentBuildServesOnAfterAFailedConnectFromStandardInput) {
    i1io_e2e::HelperSession session(false);
    auto& helper = session.Start({"Tryi1IO"}, {}, i1io_e2e::DevelopmentBinary());
    ASSERT_TRUE(helper.WaitForStdoutLine("Fallback to console input", 10s));
    helper.WriteStdin("Connect 5\nDeviceCount\nQuit\n");
    EXPECT_EQ(session.Exit(), 0);
    const Lines out = session.Stdout();
    EXPECT_TRUE(i1io_e2e::InOrder(out, {"DeviceCount 1", "i1IOHelper Process terminating"}));
}

// Nobody listening ends both socket helpers with exit status 0, as "Quit" does; only the line on
// standard output tells the two apart.
TEST(SocketHelpersReference, NobodyListeningIsToldFromQuitByTheSocketErrorLine) {
    const auto hasPrefix = [](const Lines& lines, const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    {
        i1io_e2e::HelperSession alone(false);
        alone.Start();
        EXPECT_EQ(alone.Exit(), 0);
        EXPECT_TRUE(hasPrefix(alone.Stdout(), "SocketError "));
        i1io_e2e::HelperSession served;
        served.StartConnected();
        i1io_e2e::QuitSession(served);
        EXPECT_FALSE(hasPrefix(served.Stdout(), "SocketError "));
    }
    exacte2e::HelperRun alone({.listen = false});
    EXPECT_EQ(alone.host.Helper().WaitForExit(exacte2e::kTimeout), 0);
    EXPECT_TRUE(hasPrefix(alone.host.Helper().StdoutLines(), "SocketReadError "));
    exacte2e::HelperRun served;
    served.Quit();
    EXPECT_FALSE(hasPrefix(served.host.Helper().StdoutLines(), "SocketReadError "));
}

// Before "Connect" the switch reading of these two finds no instrument, and the helper ends.
TEST(ExactReference, MeasurementModeAndStartSubstrateWithoutAnInstrumentEndTheHelper) {
    const std::pair<std::string, Lines> cases[] = {
        {"MeasurementMode M0", {"MeasurementMode M0", "Quit", "GetSwitchPosition -1"}},
        {"StartSubstrate", {"DeviceBlocked False", "Quit", "StartSubstrate False"}},
    };
    for (const auto& [command, expected] : cases) {
        exacte2e::HelperRun run;
        run.host.Send(command);
        const Lines messages = run.Until(expected.back());
        EXPECT_TRUE(i1io_e2e::InOrder(messages, expected)) << command;
        run.ExpectOrderlyEnd(0);
    }
}

// In the default "ScanMode 4" a spot is taken but not handed over; "ScanMode 0" hands it over.
TEST(ExactReference, SpotsWaitInTheInstrumentUntilASpotModeIsChosen) {
    exacte2e::HelperRun run(
        {.scenario = R"({"actions": [{"after": "Execute", "arg": "Menu Go SpotOpen", "do": "measure"}]})"});
    run.Connect();
    EXPECT_TRUE(i1io_e2e::InOrder(run.Exchange("ScanSpot"), {"ScanSpot True"}));
    // A few passes of the status poll after the measurement was taken, counted in the journal.
    ASSERT_TRUE(e2e::WaitForLines(
        run.journalPath,
        [](const Lines& lines) {
            const auto measured = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.rfind("# ", 0) == 0 && line.find("measure") != std::string::npos;
            });
            return measured != lines.end() && std::count(measured, lines.end(), "IsConnected") >= 8;
        },
        exacte2e::kTimeout));
    run.host.Send("ScanMode 0");
    const Lines before = run.Until("ScanMode 0");
    EXPECT_TRUE(std::none_of(before.begin(), before.end(),
                             [](const std::string& m) { return m.rfind("SpotData", 0) == 0; }));
    EXPECT_FALSE(run.Until("SpotData ").empty());
    run.Quit();
}

TEST(ExactReference, PromptWithoutDelayLiftsABlockAndQuitDisconnectsLast) {
    exacte2e::HelperRun run;
    run.Connect();
    EXPECT_TRUE(
        i1io_e2e::InOrder(run.Exchange("DeviceBlocked True"), {"DeviceBlocked True", "ScanSpotStop True"}));
    EXPECT_EQ(run.Exchange("Prompt False 0 Hello there"),
              (Lines{"Log Converted string: Hello\\u0020there", "DeviceBlocked False"}));
    const Lines journal = run.Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), R"(Execute "MENU Prompt DISPLAY Hello\\u0020there")"),
              journal.end());
    run.host.Send("Quit");
    const Lines last = run.Until("DeviceConnected False");
    EXPECT_EQ(last.back(), "DeviceConnected False");
    run.ExpectOrderlyEnd(0);
    EXPECT_FALSE(run.host.NextMessage(100ms).has_value());
}

}  // namespace
