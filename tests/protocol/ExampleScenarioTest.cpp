// The example scenarios of simulators/examples/ that simulators/README.md offers integrators do
// what it says of them. (The calibrated table, the eXact sessions and the barcode reader are run
// by the schema and barcode tests.)

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/Text.h"
#include "tests/i1io/MeasurementSession.h"
#include "tests/support/ExampleScenario.h"

namespace {

using Lines = std::vector<std::string>;

size_t CountOf(const Lines& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Expired at the start, so the list begins with a calibration; the time left drops to 300 s after
// the second measurement, so the check before the third patch calibrates again.
TEST(ExampleScenarios, ExpiredCalibrationIsRenewedBeforeTheListAndAgainWhenItRunsLow) {
    i1io_e2e::HelperSession session;
    i1io_e2e::StartAndConnect(session, e2e::ExampleScenario("i1-expired-calibration.json"));
    i1io_e2e::Prepare(session, {"RequiresM0 True"});
    const Lines messages = session.Command(
        "ScanRZT " +
        rt::Base64Encode(R"({"a": {"X": 10, "Y": 20}, "b": {"X": 20, "Y": 20}, "c": {"X": 30, "Y": 20}})"));
    EXPECT_TRUE(i1io_e2e::InOrder(
        messages, {"CalibrationExpires 0", "CalibrationStart", "ProgressMax 3", "BeginSpot 0",
                   "CalibrationExpires 1800", "BeginSpot 1", "CalibrationExpires 1800", "BeginSpot 2",
                   "CalibrationExpires 300", "CalibrationStart", "ScanComplete True False"}));
    EXPECT_EQ(CountOf(messages, "CalibrationStart"), 2u);
    i1io_e2e::QuitSession(session);
    EXPECT_EQ(session.JournalOf("I1_Calibrate").size(), 2u);
}

// The spectrophotometer leaves once the first row of a chart of M0 and M2 (two patches) has been
// read, its four curves, and the second row's measurement (250 ms) gives its thread ample time:
// the chart does not go through, and the departure is reported.
TEST(ExampleScenarios, UnplugMidScanEndsTheChartUnfinished) {
    i1io_e2e::HelperSession session;
    i1io_e2e::StartAndConnect(session, e2e::ExampleScenario("i1-unplug-mid-scan.json"));
    i1io_e2e::Prepare(session, {"RequiresM0 True", "RequiresM2 True", "Rows 3", "Columns 2", "PatchWidth 10",
                                "PatchHeight 10", "TopLeft 20 100", "BottomLeft 20 60", "BottomRight 60 60"});
    Lines messages = session.Command("ScanChart True");
    EXPECT_EQ(CountOf(messages, "ScanComplete True False"), 0u);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("ScanComplete False ", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("RowData ", 0) == 0; }),
              1)
        << "only the row before the departure is complete";
    // The event is queued by the library's thread and sent at a tick, during the scan or after it.
    if (CountOf(messages, "ProDeparture") == 0) {
        EXPECT_EQ(session.CommandUntil("DeviceCount", "ProDeparture").back(), "ProDeparture");
    }
    i1io_e2e::QuitSession(session);
}

}  // namespace
