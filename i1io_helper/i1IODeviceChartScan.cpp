// Chart scans: one call of the table library measures the whole chart row by row and calls back
// at the start and end of each row; the end-of-row callback reads the row's samples, sends them as
// "RowData" and tells the library to go on, to measure the row again or to cancel.

#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "i1io_helper/I1Library.h"
#include "i1io_helper/i1IODevice.h"
#include "model/JSONForms.h"
#include "model/SpectralSet.h"
#include "runtime/Application.h"
#include "runtime/Errors.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

constexpr i1IODevice::ResultType kGoOn = 0;
constexpr i1IODevice::ResultType kCancelScan = 2110;
constexpr i1IODevice::ResultType kMeasureRowAgain = 2111;

// A row that keeps coming back incomplete is measured again this often, then the scan is
// cancelled: the library itself would repeat it for ever.
constexpr int kRowRepeatLimit = 5;

// The corner moved outwards by half a patch, each sum formed in 64 bits.
i1IODevice::PointXY Corner(i1IODevice::PointXY corner, double dx, double dy) {
    return i1IODevice::PointXY{static_cast<float>(static_cast<double>(corner.X) + dx),
                               static_cast<float>(static_cast<double>(corner.Y) + dy)};
}

std::string PointText(i1IODevice::PointXY point) {
    return rt::FloatToText(point.X) + "/" + rt::FloatToText(point.Y);
}

}  // namespace

void i1IODevice::setProgressMax(int64_t n) { WriteToSocket({"ProgressMax", std::to_string(n)}); }

void i1IODevice::ScanChart(bool /*flag*/) {
    RunScan([this] { return ChartScanSteps(); });
}

i1IODevice::ScanEnd i1IODevice::ChartScanSteps() {
    ConnectionCheckOff();
    SystemLog("i1IOHelper starting ScanChart");
    UseVisorCoordinates(nullptr, false);
    SystemLog("i1IOHelper UseVisor set");
    if (!RequiresM0() && !RequiresM1() && !RequiresM2()) {
        WritetoLog("No Illumination requirement set. Cancelling scan");
        return {};
    }
    if (!ChartFitsTheLibrary()) return {.complete = std::pair{false, false}};
    ChooseMode(ModeUse::Chart, !OnlyM0Required());
    StartCancelWatch();
    if (!CalibrateForChart()) return {.complete = std::pair{false, false}};
    // A termination signal that came while the instrument calibrated: the chart is not begun,
    // and it ends as a stopped one (its finish leaves the table at rest).
    if (rt::TerminationRequested()) return {.complete = std::pair{false, true}};
    const std::optional<ChartPoints> points = ChartGeometry();
    if (!points) return {.complete = std::pair{false, CancelScan()}};
    const ResultType result = ScanRows(*points);
    // An error a row met cancelled the scan there; the chart still ends through its full finish.
    if (mRowError) {
        ReportMissingFunction(std::exchange(mRowError, nullptr));
        return {.complete = std::pair{false, false}, .forgetCorners = true, .goHome = true, .ledOff = true};
    }
    if (CheckError(result)) {
        WritetoLog(" initialized scan");
    } else {
        WritetoLog(" Error initializing scan " + std::to_string(result) + " " + LastErrorString());
    }
    // The check runs once more for the reply, so a failed call is reported a second time.
    const bool ok = CheckError(result);
    return {.complete = std::pair{ok, CancelScan()}, .forgetCorners = true, .goHome = true};
}

std::string i1IODevice::BeyondText(int64_t value, std::string_view given) {
    constexpr size_t kKeptBytes = 1024;
    if (value != std::numeric_limits<int64_t>::max() || rt::TextToInt64(given)) return {};
    return std::string(given.substr(0, kKeptBytes));
}

// The library takes the chart's size as 32-bit numbers: a size beyond them would change meaning.
bool i1IODevice::ChartFitsTheLibrary() {
    const auto fits = [](int64_t n) {
        return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
    };
    if (fits(Rows()) && fits(Columns())) return true;
    const auto named = [](int64_t size, const std::string& given) {
        return given.empty() ? std::to_string(size) : given;
    };
    WritetoLog("Chart of " + named(Rows(), mRowsGiven) + " rows and " + named(Columns(), mColumnsGiven) +
               " columns is beyond the table's range. Cancelling scan");
    return false;
}

// False (after its report) when the instrument needed a calibration and it failed.
bool i1IODevice::CalibrateForChart() {
    if (isCalibrated()) {
        WritetoLog(" Device is calibrated");
        return true;
    }
    WritetoLog(" Device is uncalibrated");
    if (!calibrate(true)) {
        WritetoLog(" calibration failed");
        return false;
    }
    WritetoLog(" calibrated successfully");
    return true;
}

// Gap size, progress, patch size and the three points for the library; none when a corner is
// not set.
std::optional<i1IODevice::ChartPoints> i1IODevice::ChartGeometry() {
    const double gap = GapSize();
    WritetoLog(SetOption(nullptr, "I1T_ScanChartGapSize", rt::DoubleToText(gap))
                   ? " set gap size "
                   : " Error setting gap size ");
    setProgressMax(Rows());
    WritetoLog("PatchWidth: " + rt::DoubleToText(PatchWidth()));
    WritetoLog("PatchHeight: " + rt::DoubleToText(PatchHeight()));
    const double halfWidth = PatchWidth() / 2.0;
    const double halfHeight = PatchHeight() / 2.0;
    const ChartPoints points = {Corner(topLeftPoint(), -halfWidth, halfHeight),
                                Corner(bottomLeftPoint(), -halfWidth, -halfHeight),
                                Corner(bottomRightPoint(), halfWidth, -halfHeight)};
    for (size_t i = 0; i < points.size(); ++i) {
        WritetoLog("Point " + std::to_string(i + 1) + ": " + PointText(points[i]));
    }
    ExpectedPatches = Columns();
    for (const PointXY& point : points) {
        if (invalidPoint(point)) {
            WritetoLog("Invalid point");
            return std::nullopt;
        }
    }
    return points;
}

// The library call that measures the chart; the row callbacks run inside it. An error one of them
// met is left in mRowError for the chart's end.
i1IODevice::ResultType i1IODevice::ScanRows(const ChartPoints& points) {
    WritetoLog("i1IOHelper Scan speed: " + GetOption(nullptr, "I1T_ScanChartScanSpeed"));
    mRowError = nullptr;
    mRepeatedRow = -1;
    mRowRepeats = 0;
    const ResultType result = I1_IO(I1_ScanChart)(
        ResolveHandle(nullptr), static_cast<int32_t>(Rows()), static_cast<int32_t>(Columns()),
        &i1IODevice::BeginRowCallback, &i1IODevice::EndRowCallback, nullptr, ToLibraryPoint(points[0]),
        ToLibraryPoint(points[1]), ToLibraryPoint(points[2]));
    return result;
}

// The row callbacks run inside the library call, deep inside the command that started the scan,
// so they never dispatch commands; they look for a cancel among the lines waiting instead
// (LookForCancel).
i1IODevice::ResultType i1IODevice::BeginRowCallback(DeviceHandle, int32_t row, void*) {
    std::shared_ptr<i1IODevice> device = CurrentDevice();
    if (!device) return kGoOn;
    if (device->mRowError) return kCancelScan;
    try {
        // Looked for before the message goes out: a cancel sent in answer to it counts from the
        // next row on.
        device->LookForCancel();
        device->WriteToSocket({"BeginRow", std::to_string(row)});
        return device->CancelScan() ? kCancelScan : kGoOn;
    } catch (...) {
        // Nothing may escape into the library; the scan is cancelled at once and reports the
        // error when the call returns.
        device->mRowError = std::current_exception();
        return kCancelScan;
    }
}

i1IODevice::ResultType i1IODevice::EndRowCallback(DeviceHandle, int32_t row, void*) {
    std::shared_ptr<i1IODevice> device = CurrentDevice();
    if (!device) return kGoOn;
    if (device->mRowError) return kCancelScan;
    try {
        return device->RowEnded(row);
    } catch (...) {
        device->mRowError = std::current_exception();
        return kCancelScan;
    }
}

i1IODevice::ResultType i1IODevice::RowEnded(int32_t row) {
    WriteToSocket({"EndRow", std::to_string(row)});
    if (GetAllSamples(static_cast<int64_t>(row) + 1) == 1) return kGoOn;
    LookForCancel();
    if (CancelScan()) return kCancelScan;
    mRowRepeats = row == mRepeatedRow ? mRowRepeats + 1 : 1;
    mRepeatedRow = row;
    if (mRowRepeats > kRowRepeatLimit) {
        WritetoLog("Row " + std::to_string(row) + " still incomplete after " +
                   std::to_string(kRowRepeatLimit) + " repeats, cancelling scan");
        return kCancelScan;
    }
    return kMeasureRowAgain;
}

int64_t i1IODevice::GetAllSamples(int64_t row) {
    SystemLog("GetAllSamples called for row " + std::to_string(row));
    SetOption(nullptr, "ResultIndexKey", "M0");
    const int64_t count = SampleCount();
    if (count != ExpectedPatches) return -1;
    if (DualMode) {
        SetOption(nullptr, "ResultIndexKey", "M2");
        if (SampleCount() != count) return 2;
    }
    SpectralSetList sets;
    sets.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int64_t i = 0; i < count; ++i) {
        std::shared_ptr<CMSpectral> m0, m1, m2;
        if (RequiresM1()) m1 = SpectrumUnderKey(i, "M1");
        if (RequiresM2()) m2 = SpectrumUnderKey(i, "M2");
        if (RequiresM0()) m0 = SpectrumUnderKey(i, "M0");
        // A row without one of its required curves is incomplete: it is measured again.
        if ((RequiresM0() && !m0) || (RequiresM1() && !m1) || (RequiresM2() && !m2)) return 3;
        sets.push_back(std::make_shared<SpectralSet>(m0, m1, m2, nullptr));
        rt::YieldThreadWhenDue();
    }
    std::shared_ptr<i1IODevice> sender = CurrentDevice();
    if (!sender) throw rt::NilObjectException("No device to send the row through");
    sender->WriteToSocket({"RowData", std::to_string(row), CompactJSONText(SpectralSet::toJSONMBS(sets))});
    return 1;
}

}  // namespace i1io
