// Every command word of the helper, with its arguments, in one session: the messages it answers
// with and one library call it makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Text.h"
#include "tests/i1io/MeasurementSession.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

// The cases run in order in one session, so each one depends on the state earlier ones leave.
// "Connect 0" opens the device first. Rows, Columns, the patch sizes and the three corner points
// are all set before "ScanChart". The expected chart corners are the set points moved by half a
// patch: 10-6/2=7 and 20+4.5/2=22.25 for top left, and 300+3=303 for bottom right.
TEST(CommandWords, EachWordAnswersAsItShould) {
    struct Case {
        std::string command;
        Lines messages;  // cut; with `tail`, only the last messages
        bool tail;
        std::string effect;  // a journal line the command adds; empty: none looked for
        // Only command and messages are required, so most cases leave tail off and look for no
        // journal line.
        Case(std::string c, Lines m, bool t = false, std::string e = {})
            : command(std::move(c)), messages(std::move(m)), tail(t), effect(std::move(e)) {}
    };
    // Shared start of every I1_SetOption journal line; each case appends its quoted key, value and
    // return code.
    const std::string set = "I1_SetOption device=0 key=";
    // The last five messages of a chart scan, compared with tail set because the scan sends more
    // messages before them.
    const Lines chartEnd = {"Log  initialized scan", "ScanComplete True False",
                            "Log Clearing remembered positions", "ClearPositions",
                            "Log Helper app Clearing Positions"};
    // Reordering these cases changes what later ones see, for example the positions that
    // "ScanChart" uses or whether the device is open.
    const std::vector<Case> cases = {
        {"Connect 0", {"Connect True"}, false, "I1_OpenDevice device=0 -> 0"},
        {"Firmware", {"Firmware 2.03"}},
        {"SerialNumber", {"SerialNumber 1234567-7654321"}},
        {"APIVersion", {"APIVersion 4.2.6-1.4.1"}},
        {"DeviceCount", {"DeviceCount 1"}},
        {"Rows 1", {}},
        {"Columns 2", {}},
        {"PatchWidth 6", {"Log PatchWidth set to 6"}},
        {"PatchHeight 4.5", {"Log PatchHeight set to 4.5"}},
        {"PatchGap 2.5", {}, false, set + R"("I1T_ScanChartGapSize" value="2.5" -> 0)"},
        {"RequiresM0 True", {}},
        {"RequiresM1 False", {}},
        {"RequiresM2 True", {}},
        {"PatchCount 24", {}},
        {"SupportedModes",
         {"SupportedModes ReflectanceSpot;DualReflectanceSpot;ReflectanceScan;DualReflectanceScan"}},
        {"IlluminationModes",
         {"IlluminationModes ReflectanceSpot;DualReflectanceSpot;ReflectanceScan;DualReflectanceScan"}},
        {"ClearPositions", {"ClearPositions", "Log Helper app Clearing Positions"}},
        {"TopLeft 10 20", {"Log Top left point set to 10/20"}},
        {"BottomLeft 10 200", {"Log Bottom left point set to 10/200"}},
        {"BottomRight 300 200", {"Log Bottom right point set to 300/200"}},
        {"MoveToHomePosition", {"MoveToHomePosition True"}, false, "I1_MoveToHomePosition device=0 -> 0"},
        {"HoldPosition True", {}, false, set + R"("I1T_HoldPosition" value="1" -> 0)"},
        {"Position 10.5 20", {"Position 10.5 20"}, false, "I1_SetPosition device=0 point=10.5,20 -> 0"},
        {"Calibrate True",
         {"CalibrationStart", "Log Enabled precision calibration", "Calibrate True"},
         false,
         "I1_Calibrate device=0 -> 0"},
        {"ScanChart True", chartEnd, true,
         "I1_ScanChart device=0 rows=1 columns=2 beginRow=set endRow=set context=null topLeft=7,22.25 "
         "bottomLeft=7,197.75 bottomRight=303,197.75 -> 0"},
        {"EnableFoil True", {}, false, set + R"("I1T_EnableElectrostaticFoil" value="1" -> 0)"},
        {"RememberPositions False", {}},
        {"CancelScan False", {}},
        {"GetPosition", {"GetPosition 0 0"}, false, "I1_GetPosition device=0 -> 0 point=0,0"},
        {"Flash", {}, false, set + R"("IndicatorLedKey" value="IndicatorLedIOPositionAccept" -> 0)"},
        {"Bump 2", {"GetPosition 1 0"}, false, "I1_SetPosition device=0 point=1,0 -> 0"},
        {"UseVisor True", {}, false, set + R"("I1T_IsVisorCoordinate" value="1" -> 0)"},
        {"MoveSpeed 4", {}, false, set + R"("I1T MoveSpeed" value="4" -> 0)"},
        {"AutoCalibrate False", {}},
        {"ScanRZT " + rt::Base64Encode(R"({"p": {"X": 20, "Y": 30}})"),
         {"RZTData", "RZTData 0", "ScanComplete True False"},
         true,
         "I1_SetPosition device=0 point=20,30 -> 0"},
        {"ScanSpot",
         {"CalibrationExpires 1800", "ScanSpot True"},
         false,
         "I1_TriggerMeasurement device=0 -> 0"},
        {"AvailableResultIndexKeys", {"AvailableResultIndexKeys M0;M1;M2"}},
        {"ScanStart M0;M2",
         {"Log  set DualMode true", "ScanStart True"},
         false,
         set + R"("MeasurementMode" value="DualReflectanceScan" -> 0)"},
        {"AverageCount 3", {}},
        {"ContinueScan", {}},
        {"SetupSpot True",
         {"Log i1IOHelper setting up spot scan", "Log set DualMode true", "CalibrationExpires 1800",
          "SetupSpot True"},
         false,
         set + R"("MeasurementMode" value="DualReflectanceSpot" -> 0)"},
        {"SetLED IndicatorLedWait4Scan",
         {"SetLED True"},
         false,
         set + R"("IndicatorLedKey" value="IndicatorLedWait4Scan" -> 0)"},
        {"SetLED Blinking",
         {"DeviceError 4 Option IndicatorLedKey does not accept Blinking",
          "DeviceError 4 Option IndicatorLedKey does not accept Blinking", "SetLED False"}},
        {"StartSpotScan",
         {"Log getMeasurements called", "Log 1 Samples found", "Log ResultIndexKey M0 set",
          "Log ResultIndexKey M2 set", "Log Submitting 2 Reflectance Curve(s)", "SpotData",
          "StartSpotScan True"},
         false,
         "I1_TriggerMeasurement device=0 -> 0"},
        // Not command words: nothing but the pause before every command.
        {"MeasurementMode", {}},
        {"AckAck", {}},
        {"", {}},
    };
    // One helper for the whole table, so state carries from one case to the next.
    HelperSession session;
    session.StartConnected(QuickTable());
    for (const Case& c : cases) {
        // The trace is cut to 40 characters because "ScanRZT" carries a Base64 payload that would
        // flood the failure output.
        SCOPED_TRACE(c.command.substr(0, 40));
        // The journal length before the command limits the effect search to lines this command
        // added. Without it, the I1_TriggerMeasurement line left by "ScanSpot" would also satisfy
        // "StartSpotScan".
        const size_t before = session.Journal().size();
        const Lines messages = Cut(session.Command(c.command));
        if (c.tail) {
            // Asserted first so the iterator arithmetic below never steps before the start of the
            // list; with chartEnd, at least five messages must have arrived.
            ASSERT_GE(messages.size(), c.messages.size());
            EXPECT_EQ(Lines(messages.end() - static_cast<long>(c.messages.size()), messages.end()),
                      c.messages);
        } else {
            // Exact match: an empty expected list means the command must answer with nothing at
            // all.
            EXPECT_EQ(messages, c.messages);
        }
        // An empty effect skips the journal check entirely rather than searching for an empty
        // line.
        if (!c.effect.empty()) {
            const Lines journal = session.Journal();
            // The added line may sit anywhere after the mark, not only last, since one command can
            // make several library calls.
            EXPECT_NE(std::find(journal.begin() + static_cast<long>(before), journal.end(), c.effect),
                      journal.end());
        }
    }
    // "Ack" answers with itself, whatever follows it.
    session.host.Send("Ack 1 2");
    EXPECT_EQ(session.host.NextMessage(5s), "Ack");
    QuitSession(session);
    // After the quit the device is closed exactly once.
    EXPECT_EQ(session.JournalOf("I1_CloseDevice"), Lines{"I1_CloseDevice device=0 -> 0"});
}

}  // namespace
}  // namespace i1io_e2e
