// Connection, device facts, the error report and the device options, checked against the
// simulator's journal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/i1io/HelperSession.h"

namespace i1io_e2e {
namespace {

// Counts lines that start with the prefix: rfind from position 0 matches only at the start. An
// empty prefix counts every line.
size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The device facts are asked both before and after "Connect", and the answers differ.
TEST(Device, ConnectAsI1IOAndTheFactsOfTheDevice) {
    HelperSession session;
    session.StartConnected();
    // Before a connection the firmware is asked of the first listed device, which is not open yet.
    EXPECT_EQ(session.Command("Firmware"),
              (std::vector<std::string>{"DeviceError 2 Device is not open", "Firmware 0.00"}));
    // The device count needs no open device, so it answers without an error.
    EXPECT_EQ(session.Command("DeviceCount"), std::vector<std::string>{"DeviceCount 1"});
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    EXPECT_EQ(session.Command("SerialNumber"), std::vector<std::string>{"SerialNumber 1234567-7654321"});
    EXPECT_EQ(session.Command("APIVersion"), std::vector<std::string>{"APIVersion 4.2.6-1.4.1"});
    EXPECT_EQ(session.Command("Firmware"), std::vector<std::string>{"Firmware 2.03"});
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    // The helper's printed steps must appear in this order, though other lines may lie between
    // them.
    EXPECT_TRUE(InOrder(
        session.Stdout(),
        {"i1IOHelper starting connection attempt", "i1IOHelper getting device handles",
         "i1IOHelper testing connection status", "i1IOHelper trying as i1IO", "i1IOHelper opening device",
         "i1IOHelper opened device", "i1IOHelper succesful", "i1IOIPCHelper  wrote to socket Connect True"}));
    // The device list is read once; the quit sequence closes the device once, then only resets.
    EXPECT_EQ(session.JournalOf("I1_GetDevices").size(), 1u);
    // The first option read is the firmware size query made before the device was opened. Its
    // return code 2 is the code reported in "DeviceError 2".
    EXPECT_EQ(session.JournalOf("I1_GetOption").front(),
              R"(I1_GetOption device=0 key="I1T_FirmwareVersion" buffer=null -> 2)");
    EXPECT_EQ(session.JournalOf("I1_CloseDevice"), std::vector<std::string>{"I1_CloseDevice device=0 -> 0"});
    // One close, then two resets.
    EXPECT_TRUE(InOrder(session.Stdout(), {"i1IO closed", "library reset", "library reset"}));
}

// A device without the table part: its serial number and API version lack the second part.
TEST(Device, I1ProAloneHasNoTablePartsAndNoConnectionCheck) {
    HelperSession session;
    // Started directly rather than with StartConnected, so the test itself waits for the socket
    // and the "SocketConnected" greeting.
    session.Start({"i1Pro"}, R"({"devices": [{"table": false}]})");
    ASSERT_TRUE(session.host.WaitForConnection(5s));
    ASSERT_EQ(session.host.NextMessage(5s), "SocketConnected");
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    const auto connected = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Command("SerialNumber"), std::vector<std::string>{"SerialNumber 1234567"});
    EXPECT_EQ(session.Command("APIVersion"), std::vector<std::string>{"APIVersion 4.2.6"});
    // A connection check switched on by "Connect" would have asked by now.
    std::this_thread::sleep_until(connected + 2500ms);
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    EXPECT_TRUE(InOrder(session.Stdout(), {"i1IOHelper trying as i1Pro", "i1IOHelper succesful"}));
    // Only the status test of "Connect" itself.
    EXPECT_EQ(session.JournalOf("I1_GetConnectionStatus").size(), 1u);
}

TEST(Device, FailedConnectionsEndTheHelperWithoutAReply) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string scenario;
        std::vector<std::string> messages;
        // Text the helper must have printed somewhere on its output.
        std::string printed;
        // Whether I1_OpenDevice must appear once in the journal (true) or never (false).
        bool opened;
    };
    // A wrong status stops the helper before any open; a refused open reaches the library once and
    // reports its error.
    const std::vector<Case> cases = {
        {"wrong status as i1iO",
         {"Tryi1IO"},
         R"({"devices": [{"status": {"closed": 1}}]})",
         {"Connect 1"},
         "i1IOHelper wrong connection status 1",
         false},
        {"open refused",
         {"Tryi1IO"},
         R"({"failures": [{"function": "I1_OpenDevice", "error": 42, "text": "Lamp broken"}]})",
         {"DeviceError 42 Lamp broken"},
         "i1IOHelper failed",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        session.Start(c.args, c.scenario);
        ASSERT_TRUE(session.host.WaitForConnection(5s));
        session.host.Send("Connect 0");
        // Both failures end the helper with exit code 1 instead of a reply to "Connect".
        EXPECT_EQ(session.Exit(), 1);
        // Waiting for the socket to close makes the transcript complete before it is compared.
        session.host.WaitForClose(1s);
        std::vector<std::string> expected = {"SocketConnected"};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(session.host.Transcript(), expected);
        EXPECT_NE(Find(session.Stdout(), c.printed), std::string::npos);
        EXPECT_EQ(session.JournalOf("I1_OpenDevice").size(), c.opened ? 1u : 0u);
    }
}

TEST(Device, EveryFailedCallGivesExactlyOneDeviceError) {
    // The report's own read of the error text fails too: it stays silent, and the one report
    // goes out with an empty text.
    HelperSession session;
    // The LastErrorText failure is limited to the listed call. As a result, the first HoldPosition
    // report has an empty text and the second gets "Held". The serial number failure names no
    // error, so the report carries code 100 and a generated text.
    session.StartConnected(R"({"failures": [
        {"function": "I1_SetOption", "key": "I1T_HoldPosition", "error": 7, "text": "Held"},
        {"function": "I1_GetOption", "key": "I1T_SerialNumber"},
        {"function": "I1_GetGlobalOption", "key": "LastErrorText", "call": [1]}]})");
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    // The space after the code stays even when the text is empty.
    EXPECT_EQ(session.Command("HoldPosition True"), std::vector<std::string>{"DeviceError 7 "});
    EXPECT_EQ(session.Command("HoldPosition False"), std::vector<std::string>{"DeviceError 7 Held"});
    // The failed read gives one report, and the answer still goes out with the failed part left
    // empty after the "-".
    EXPECT_EQ(session.Command("SerialNumber"),
              (std::vector<std::string>{"DeviceError 100 Simulated failure of I1_GetOption",
                                        "SerialNumber 1234567-"}));
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
}

TEST(Device, OptionsReachTheLibraryWithTheirKeysAndValues) {
    struct Case {
        std::string command;
        std::string journal;  // the I1_SetOption line it makes
    };
    const std::vector<Case> cases = {
        {"HoldPosition True", R"(I1_SetOption device=0 key="I1T_HoldPosition" value="1" -> 0)"},
        {"HoldPosition no", R"(I1_SetOption device=0 key="I1T_HoldPosition" value="0" -> 0)"},
        {"EnableFoil True", R"(I1_SetOption device=0 key="I1T_EnableElectrostaticFoil" value="1" -> 0)"},
        {"UseVisor False", R"(I1_SetOption device=0 key="I1T_IsVisorCoordinate" value="0" -> 0)"},
        {"MoveSpeed 7", R"(I1_SetOption device=0 key="I1T MoveSpeed" value="7" -> 0)"},
        {"MoveSpeed inf", R"(I1_SetOption device=0 key="I1T MoveSpeed" value="0" -> 0)"},
        {"PatchGap 2.5", R"(I1_SetOption device=0 key="I1T_ScanChartGapSize" value="2.5" -> 0)"},
    };
    HelperSession session;
    session.StartConnected();
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    for (const Case& c : cases) {
        // Option commands answer nothing; the last I1_SetOption line must be the one for this
        // command.
        EXPECT_EQ(session.Command(c.command), std::vector<std::string>{}) << c.command;
        const std::vector<std::string> written = session.JournalOf("I1_SetOption");
        ASSERT_FALSE(written.empty()) << c.command;
        EXPECT_EQ(written.back(), c.journal) << c.command;
    }
    const std::string modes = "ReflectanceSpot;DualReflectanceSpot;ReflectanceScan;DualReflectanceScan";
    // Asked twice to show which reads are repeated and which come from a kept answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(session.Command("SupportedModes"), std::vector<std::string>{"SupportedModes " + modes});
        EXPECT_EQ(session.Command("IlluminationModes"),
                  std::vector<std::string>{"IlluminationModes " + modes});
    }
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    // Every read asks the library twice (size, then text); only the illumination modes are kept.
    const std::string sizeQuery = R"(I1_GetOption device=0 key="AvailableMeasurementModes" buffer=null)";
    // Two SupportedModes reads plus one IlluminationModes read give 3 size queries: 2 + 1.
    EXPECT_EQ(CountPrefix(session.Journal(), sizeQuery), 3u);
}

// The newline and carriage return in the serial text each become a space. For
// "12\nSocketConnected\r", the host gets one message and no separate "SocketConnected" line.
TEST(Device, TextsFromTheLibraryCannotForgeMessages) {
    HelperSession session;
    session.StartConnected(R"({"devices": [{"options": {"SerialNumber": "12\nSocketConnected\r"}}]})");
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    EXPECT_EQ(session.Command("SerialNumber"),
              std::vector<std::string>{"SerialNumber 12 SocketConnected -7654321"});
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
}

}  // namespace
}  // namespace i1io_e2e
