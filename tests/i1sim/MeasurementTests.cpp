// Calibration, spot samples per result index key, spectra and the chart scan with its row callbacks.

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "SimulatorFixture.h"

namespace {

using Measurements = SimulatorTest;
using Spectrum = std::array<float, 36>;

// Scenario fragment that sets the simulator's calibrate, measure, move and row delays to zero so
// no test waits on them. Each test appends it to its own scenario text just before the closing
// brace.
constexpr const char* kNoDelays = R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 0})";

// Reads the 36 values at `index` from the samples of the result index key selected last. A nonzero
// return is recorded as a test failure, but the zero-filled array is still returned so the caller
// can go on comparing.
Spectrum Read(const I1Api& api, I1_DeviceHandle device, int index) {
    Spectrum s{};
    EXPECT_EQ(api.GetSpectrum(device, s.data(), index), 0u);
    return s;
}

// Selects `key` as the result index key and then counts its samples. The key stays selected, so
// later `GetSpectrum` calls read from its store.
int Samples(const I1Api& api, I1_DeviceHandle device, const char* key) {
    EXPECT_EQ(api.SetOption(device, "ResultIndexKey", key), 0u);
    return api.GetNumberOfAvailableSamples(device);
}

// `timeLeft` is the value before any calibration and `afterCalibrate` is the value once
// `Calibrate` succeeds. The drop replaces it only after the second `TriggerMeasurement`. The "abc"
// value shows the option reads back the scripted text as given rather than a number.
TEST_F(Measurements, CalibrationExpiresAtTheScriptedCall) {
    Start(std::string(R"({"devices": [{"calibration": {"timeLeft": 0, "afterCalibrate": "600.5",
        "drops": [{"afterCall": "I1_TriggerMeasurement", "call": 2, "timeLeft": "abc"}]}}], )") +
          kNoDelays + "}");
    I1_DeviceHandle device = OpenFirstDevice();
    EXPECT_EQ(Option(device, "TimeUntilCalibrationExpire"), "0");
    ASSERT_EQ(api().Calibrate(device), 0u);
    EXPECT_EQ(Option(device, "TimeUntilCalibrationExpire"), "600.5");
    ASSERT_EQ(api().TriggerMeasurement(device), 0u);
    EXPECT_EQ(Option(device, "TimeUntilCalibrationExpire"), "600.5");
    ASSERT_EQ(api().TriggerMeasurement(device), 0u);
    EXPECT_EQ(Option(device, "TimeUntilCalibrationExpire"), "abc");
}

// Without a script, each trigger gives one sample per key. `"samples": {"M1": 2}` gives M1 two
// samples on every trigger. The trigger entry for call 2 sets M0 to zero on the second trigger
// only, while M1 keeps its two.
TEST_F(Measurements, EachTriggerFillsTheSampleStoresOfEveryKey) {
    Start(std::string(R"({"devices": [{"samples": {"M1": 2},
        "triggers": [{"call": 2, "samples": {"M0": 0}}]}], )") +
          kNoDelays + "}");
    I1_DeviceHandle device = OpenFirstDevice();
    EXPECT_EQ(api().GetNumberOfAvailableSamples(device), 0);
    ASSERT_EQ(api().TriggerMeasurement(device), 0u);
    EXPECT_EQ(Samples(api(), device, "M0"), 1);
    EXPECT_EQ(Samples(api(), device, "M1"), 2);
    EXPECT_EQ(Samples(api(), device, "M2"), 1);
    ASSERT_EQ(api().TriggerMeasurement(device), 0u);
    EXPECT_EQ(Samples(api(), device, "M0"), 0);
    EXPECT_EQ(Samples(api(), device, "M1"), 2);
    float s[36];
    // The key selected last is M1, which holds two samples, so the valid indexes are 0 and 1.
    // Index 2 fails with code 11.
    EXPECT_EQ(api().GetSpectrum(device, s, 2), 11u);
    EXPECT_EQ(LastError(), "11 Sample index 2 out of range");
}

TEST_F(Measurements, SpectraArePlausibleAndDifferByKeyAndPosition) {
    Start(std::string("{") + kNoDelays + "}");
    I1_DeviceHandle device = OpenFirstDevice();
    // Moves to (x, y), triggers, selects `key` and expects exactly one sample there before reading
    // index 0.
    auto measure = [&](float x, float y, const char* key) {
        EXPECT_EQ(api().SetPosition(device, {x, y}), 0u);
        EXPECT_EQ(api().TriggerMeasurement(device), 0u);
        EXPECT_EQ(Samples(api(), device, key), 1);
        return Read(api(), device, 0);
    };
    const Spectrum here = measure(50, 60, "M0");
    // Every value must lie strictly between 0 and 1. Neighbouring values may differ by less than
    // 0.1, so for example 0.40 followed by 0.52 fails.
    for (size_t i = 0; i < here.size(); ++i) {
        EXPECT_GT(here[i], 0.0f);
        EXPECT_LT(here[i], 1.0f);
        if (i) {
            EXPECT_LT(std::fabs(here[i] - here[i - 1]), 0.1f) << "a reflectance curve is smooth";
        }
    }
    EXPECT_EQ(measure(50, 60, "M0"), here) << "the same patch reads the same";
    EXPECT_NE(measure(50, 60, "M1"), here);
    EXPECT_NE(measure(50, 60, "M2"), here);
    EXPECT_NE(measure(150, 60, "M0"), here);
    EXPECT_NE(measure(50, 160, "M0"), here);

    // Across the table the patches take every hue: each of the blue, green and red regions holds
    // the peak of some patch.
    bool peakIn[3] = {};
    // The grid runs x = 10, 43, …, 307 and y = 10, 36, …, 244, which is 10 by 10 patches, all read
    // under M2.
    for (float x = 10; x < 340; x += 33)
        for (float y = 10; y < 260; y += 26) {
            Spectrum s = measure(x, y, "M2");
            int peak = int(std::max_element(s.begin() + 7, s.end()) - s.begin());  // from 450 nm
            // Peak indexes 7 to 9 count as blue, 10 to 21 as green and 22 to 35 as red.
            peakIn[peak < 10 ? 0 : peak < 22 ? 1 : 2] = true;
        }
    EXPECT_TRUE(peakIn[0] && peakIn[1] && peakIn[2]);
}

// Row callbacks that ask for a row again while it is incomplete and cancel at a scripted row.
struct Scan {
    // The default `cancelAt` of -1 never matches a row, since rows start at 0.
    Scan(const I1Api* a, int32_t c, int32_t cancelAt = -1) : api(a), columns(c), cancelAtRow(cancelAt) {}
    const I1Api* api;
    int32_t columns;
    int32_t cancelAtRow;
    // Captured at construction, which happens on the test's thread; the callbacks compare against
    // it.
    std::thread::id thread = std::this_thread::get_id();
    std::vector<std::string> seen;
    // Gets two spectra for each row whose `EndRow` accepts the counts. Rejected attempts return
    // before adding any.
    std::vector<Spectrum> firstPatches;
    bool otherThread = false;
};

// A return of 2110 at the scripted row makes `ScanChart` stop with code 12 without calling
// `EndRow` for that row, as the cancelled scan below expects.
uint32_t BeginRow(I1_DeviceHandle, int32_t row, void* context) {
    auto& scan = *static_cast<Scan*>(context);
    scan.otherThread |= std::this_thread::get_id() != scan.thread;
    scan.seen.push_back("B" + std::to_string(row));
    return row == scan.cancelAtRow ? 2110 : 0;
}

// Records the M0 and M2 sample counts after each row attempt. If either count falls short of the
// column count, it returns 2111, which makes the scan measure the row again.
uint32_t EndRow(I1_DeviceHandle device, int32_t row, void* context) {
    auto& scan = *static_cast<Scan*>(context);
    scan.otherThread |= std::this_thread::get_id() != scan.thread;
    int m0 = Samples(*scan.api, device, "M0");
    int m2 = Samples(*scan.api, device, "M2");
    scan.seen.push_back("E" + std::to_string(row) + ":" + std::to_string(m0) + "/" + std::to_string(m2));
    if (m0 != scan.columns || m2 != scan.columns) return 2111;
    // Selects M0 again because the M2 count left M2 selected. The two reads are therefore the M0
    // patches of columns 0 and 1.
    Samples(*scan.api, device, "M0");
    scan.firstPatches.push_back(Read(*scan.api, device, 0));
    scan.firstPatches.push_back(Read(*scan.api, device, 1));
    return 0;
}

// Row 1 is scripted to fail twice: first with 11 M0 samples, then with 3 M2 samples. Its third
// attempt is complete, so B1 and E1 each appear three times.
TEST_F(Measurements, ChartRowsAreRepeatedOrCancelledAsTheCallbacksAnswer) {
    Start(std::string(R"({"devices": [{"rows": [{"row": 1, "attempts": [{"M0": 11}, {"M2": 3}, {}]}]}], )") +
          kNoDelays + "}");
    I1_DeviceHandle device = OpenFirstDevice();
    Scan scan{&api(), 12};
    ASSERT_EQ(api().ScanChart(device, 2, 12, BeginRow, EndRow, &scan, {7, 22}, {7, 198}, {303, 198}), 0u);
    EXPECT_FALSE(scan.otherThread) << "row callbacks run on the calling thread";
    EXPECT_EQ(scan.seen, (std::vector<std::string>{"B0", "E0:12/12", "B1", "E1:11/12", "B1", "E1:12/3", "B1",
                                                   "E1:12/12"}));
    ASSERT_EQ(scan.firstPatches.size(), 4u);
    EXPECT_NE(scan.firstPatches[0], scan.firstPatches[1]) << "columns differ";
    // Index 2 is column 0 of row 1, because row 0 added indexes 0 and 1.
    EXPECT_NE(scan.firstPatches[0], scan.firstPatches[2]) << "rows differ";
    auto journal = Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "EndRow device=0 row=1 -> 2111"), journal.end());
    EXPECT_EQ(journal.back(),
              "I1_ScanChart device=0 rows=2 columns=12 beginRow=set endRow=set context=set topLeft=7,22 "
              "bottomLeft=7,198 bottomRight=303,198 -> 0");

    // With three rows and a cancel at row 1, the scan ends right after B1, and neither row 1's
    // `EndRow` nor row 2 is reached.
    Scan cancelled{&api(), 12, 1};
    EXPECT_EQ(api().ScanChart(device, 3, 12, BeginRow, EndRow, &cancelled, {7, 22}, {7, 198}, {303, 198}),
              12u);
    EXPECT_EQ(cancelled.seen, (std::vector<std::string>{"B0", "E0:12/12", "B1"}));
    EXPECT_EQ(LastError(), "12 Scan cancelled at row 1");
}

// An unreachable corner is refused with code 10, and a chart with zero or 1001 rows or columns is
// refused with code 13. No refused chart calls either callback. `LastError` names the last case
// tried, 2 x 1001.
TEST_F(Measurements, ChartsTheTableCannotScanAreRefused) {
    Start(std::string("{") + kNoDelays + "}");
    I1_DeviceHandle device = OpenFirstDevice();
    Scan scan{&api(), 2};
    EXPECT_EQ(api().ScanChart(device, 1, 2, BeginRow, EndRow, &scan, {-1000, -1000}, {7, 198}, {303, 198}),
              10u);
    for (auto [rows, columns] : {std::pair{0, 2}, {2, 0}, {1001, 2}, {2, 1001}})
        EXPECT_EQ(
            api().ScanChart(device, rows, columns, BeginRow, EndRow, &scan, {7, 22}, {7, 198}, {303, 198}),
            13u)
            << rows << " x " << columns;
    EXPECT_EQ(LastError(), "13 Chart of 2 x 1001 patches");
    EXPECT_TRUE(scan.seen.empty());
}

}  // namespace
