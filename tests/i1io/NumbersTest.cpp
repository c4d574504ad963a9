// Number arguments beyond their type through the real helper: out of range, never 0. A
// coordinate is the invalid one, a chart size refuses the scan, a Bump stays put, a setting is
// refused with a Log line and never reaches the library. Text that is no number still reads 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/i1io/MeasurementSession.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

const std::string kSet = "I1_SetOption device=0 key=";

std::string OutOfRange(const std::string& command, const std::string& argument) {
    return "Log " + command + " " + argument + " is out of range";
}

TEST(Numbers, CommandsNeverReadAnOverflowingNumberAsZero) {
    struct Case {
        std::string command;
        Lines messages;
        std::string function;  // the library function the number is for
        Lines calls;           // its journal lines that the command adds
    };
    const std::string refusedMove = "DeviceError 10 Position ";
    const std::vector<Case> cases = {
        {"Position 1e999 10",
         {refusedMove + "-1000,10 is outside the table", "Position -1000.0 -1000.0"},
         "I1_SetPosition",
         {"I1_SetPosition device=0 point=-1000,10 -> 10"}},
        {"Position 5 -1e999",
         {refusedMove + "5,-1000 is outside the table", "Position -1000.0 -1000.0"},
         "I1_SetPosition",
         {"I1_SetPosition device=0 point=5,-1000 -> 10"}},
        {"Position 100 50",
         {"Position 100 50"},
         "I1_SetPosition",
         {"I1_SetPosition device=0 point=100,50 -> 0"}},
        {"Bump 9223372036854775808",
         {"GetPosition 100 50"},
         "I1_SetPosition",
         {"I1_SetPosition device=0 point=100,50 -> 0"}},
        {"Bump -99999999999999999999",
         {"GetPosition 100 50"},
         "I1_SetPosition",
         {"I1_SetPosition device=0 point=100,50 -> 0"}},
        {"PatchWidth 1e999", {OutOfRange("PatchWidth", "1e999")}, "I1_SetOption", {}},
        {"PatchHeight -1e999", {OutOfRange("PatchHeight", "-1e999")}, "I1_SetOption", {}},
        {"PatchGap 1e999", {OutOfRange("PatchGap", "1e999")}, "I1_SetOption", {}},
        {"MoveSpeed 99999999999999999999",
         {OutOfRange("MoveSpeed", "99999999999999999999")},
         "I1_SetOption",
         {}},
        {"PatchCount 99999999999999999999",
         {OutOfRange("PatchCount", "99999999999999999999")},
         "I1_SetOption",
         {}},
        {"AverageCount -9223372036854775809",
         {OutOfRange("AverageCount", "-9223372036854775809")},
         "I1_SetOption",
         {}},
        // Within range, and text that is no number (0), as before.
        {"MoveSpeed 9223372036854775807",
         {},
         "I1_SetOption",
         {kSet + R"("I1T MoveSpeed" value="9223372036854775807" -> 0)"}},
        {"PatchGap x", {}, "I1_SetOption", {kSet + R"("I1T_ScanChartGapSize" value="0" -> 0)"}},
        {"PatchWidth x", {"Log PatchWidth set to 0"}, "I1_SetOption", {}},
        {"Bump x", {"GetPosition 100 49"}, "I1_SetPosition", {"I1_SetPosition device=0 point=100,49 -> 0"}},
    };
    HelperSession session;
    StartAndConnect(session, QuickTable());
    for (const Case& c : cases) {
        const size_t before = session.JournalOf(c.function).size();
        EXPECT_EQ(session.Command(c.command), c.messages) << c.command;
        const Lines calls = session.JournalOf(c.function);
        const auto start = calls.begin() + static_cast<std::ptrdiff_t>(std::min(before, calls.size()));
        // A move also lights the indicator and a Bump releases the hold: only the options the
        // command is about count.
        Lines added;
        for (auto it = start; it != calls.end(); ++it) {
            if (it->find("IndicatorLedKey") == std::string::npos &&
                it->find("I1T_HoldPosition") == std::string::npos)
                added.push_back(*it);
        }
        EXPECT_EQ(added, c.calls) << c.command;
    }
    QuitSession(session);
}

// A chart size or corner beyond its type stops the scan before the library is asked; a refused
// patch size keeps the one in force, which the scan then uses.
TEST(Numbers, AChartOfAnOverflowingSizeOrCornerIsNotScanned) {
    const Lines chart = {
        "RequiresM0 True",     "Rows 2",       "Columns 12",   "TopLeft 10 20", "BottomLeft 10 200",
        "BottomRight 300 200", "PatchWidth 6", "PatchHeight 4"};
    const std::string beyondTheTable = " columns is beyond the table's range. Cancelling scan";
    struct Case {
        std::string setting;
        Lines messages;    // all the scan sends, when `line` is empty
        std::string line;  // else a message the scan sends, and its end
        std::string end;
    };
    const std::vector<Case> cases = {
        {"Rows 99999999999999999999",
         {"Log Chart of 99999999999999999999 rows and 12" + beyondTheTable, "ScanComplete False False"},
         "",
         ""},
        {"Columns -99999999999999999999",
         {"Log Chart of 2 rows and -99999999999999999999" + beyondTheTable, "ScanComplete False False"},
         "",
         ""},
        {"Rows 9223372036854775807",
         {"Log Chart of 9223372036854775807 rows and 12" + beyondTheTable, "ScanComplete False False"},
         "",
         ""},
        {"TopLeft 1e999 20", {}, "Log Invalid point", "ScanComplete False False"},
        {"BottomRight 300 -1e999", {}, "Log Invalid point", "ScanComplete False False"},
        {"PatchWidth 1e999", {}, "Log PatchWidth: 6", "ScanComplete True False"},
        {"PatchHeight 1e999", {}, "Log PatchHeight: 4", "ScanComplete True False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        HelperSession session;
        StartAndConnect(session, QuickTable());
        Prepare(session, chart);
        session.Command(c.setting);
        const Lines messages = session.Command("ScanChart True");
        if (c.line.empty()) {
            EXPECT_EQ(messages, c.messages);
        } else {
            EXPECT_NE(Find(messages, c.line), std::string::npos);
            EXPECT_NE(Find(messages, c.end), std::string::npos);
        }
        QuitSession(session);
        EXPECT_EQ(session.JournalOf("I1_ScanChart").size(), c.end == "ScanComplete True False" ? 1u : 0u);
    }
}

// An index beyond 64 bits, or a negative one, is no device; the error names it as given.
TEST(Numbers, ADeviceIndexBeyond64BitsOrNegativeIsNoDevice) {
    for (const std::string index : {"99999999999999999999", "-1"}) {
        SCOPED_TRACE(index);
        HelperSession session;
        session.StartConnected(QuickTable());
        session.host.Send("Connect " + index);
        EXPECT_EQ(session.Exit(), 1);
        EXPECT_TRUE(session.JournalOf("I1_OpenDevice").empty());
        bool named = false;
        for (const auto& [level, text] : session.Syslog()) {
            named = named || text.find("No device at index " + index) != std::string::npos;
        }
        EXPECT_TRUE(named) << ::testing::PrintToString(session.Syslog());
    }
}

}  // namespace
}  // namespace i1io_e2e
