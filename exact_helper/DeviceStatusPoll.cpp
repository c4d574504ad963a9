// The status poll: once per pass of the main loop the helper follows the instrument on its own,
// the filter switch, a running calibration and, by working mode, spot data or the scan state.
// Each of them is acted on only when it differs from what the poll acted on last.

#include <exception>
#include <string>
#include <string_view>

#include "exact_helper/XRiteDevice.h"

namespace exact {

namespace {

// The switch position before its first reading, which is stored without a report.
constexpr int64_t kSwitchNeverRead = -2;

// Calibration progress codes of the library.
constexpr int64_t kStepFinished = 0;
constexpr int64_t kStepRunning = 1;
constexpr int64_t kCalibrationCancelled = 2;

// Scan status codes of the library that the poll acts on beyond reporting them.
constexpr XRiteDevice::ScanStatus kScanIdle = 0;
constexpr XRiteDevice::ScanStatus kScanScanned = 2;
constexpr XRiteDevice::ScanStatus kScanComplete = 3;
constexpr XRiteDevice::ScanStatus kSubstrateStep = 5;

constexpr XRiteDevice::Scanmode kNoMode = 4;

// Paper measurements of the substrate steps come in pairs.
constexpr int64_t kPaperMeasurementsPerPair = 2;

}  // namespace

void XRiteDevice::CheckStatus() {
    if (!Connected(false)) return;
    FollowSwitchPosition();
    if (IsCalibrating()) FollowCalibrationProgress();
    const Scanmode mode = CurrentMode();
    if (mode == kNoMode) return;
    if (IsSpotMode(mode)) {
        if (IsDataReady()) {
            WriteToMain({"Log", "Spot available in Data Ready"});
            SendSpectralToMain(getMeasurement(isPaperScan()));
        }
        return;
    }
    HandOverPaperSpot();
    FollowScanStatus();
}

void XRiteDevice::FollowSwitchPosition() {
    const int64_t position = GetSwitchPosition();
    if (position == mSwitchPosition) return;
    const int64_t before = mSwitchPosition;
    mSwitchPosition = position;
    if (before != kSwitchNeverRead) WriteToMain({"GetSwitchPosition", std::to_string(position)});
}

void XRiteDevice::FollowCalibrationProgress() {
    const int64_t code = GetCalProgress();
    if (code == lastmode) return;
    if (code == kStepFinished) {
        WriteToMain({"Calibrated"});
        // A run past its last step is told "Calibrating False" once more here; a refused next
        // step has ended the run itself, with one "Calibrating False" and "CancelCalibration False".
        if (ContinueCalibration() == CalibrationStepOutcome::NoStepLeft) IsCalibrating(false);
    } else if (code == kCalibrationCancelled) {
        IsCalibrating(false);
        WriteToMain({"CancelCalibration", "True"});
        CurrentCalibrationStep = -1;
    } else if (code != kStepRunning) {
        // Any code but running, finished and cancelled means the calibration failed; it ends as a
        // refused step does.
        if (const std::exception_ptr reportFailed = EndUnfinishedCalibration())
            std::rethrow_exception(reportFailed);
    }
    lastmode = code;
}

void XRiteDevice::HandOverPaperSpot() {
    if (!isPaperScan() || !IsDataReady()) return;
    WriteToMain({"Log", "Paper Spot available in Data Ready"});
    SendSpectralToMain(getMeasurement(true));
    if (TaskListPaperCount == 0) {
        // Both paper measurements of the pair have gone out.
        WriteToMain({"ScanStatus", std::to_string(kSubstrateStep)});
    } else {
        // Ready for the second one; a refusal has already been reported by SpotStart.
        SpotStart();
    }
}

void XRiteDevice::FollowScanStatus() {
    const ScanStatus status = ScanGetStatus();
    if (status == laststatus) return;
    switch (status) {
        case kScanIdle:
            WriteToMain({"ScanStatus", std::to_string(status)});
            // Idle right after scanning: what the scan left is collected now.
            if (laststatus == kScanScanned) CollectIdleScan();
            break;
        case kScanComplete:
            WriteToMain({"ScanStatus", std::to_string(status)});
            CollectCompletedScan();
            // Ready for the next strip; refused while the last start is still in force.
            ScanStart();
            break;
        case -1:
        case 1:
        case kScanScanned:
        case 4:
            WriteToMain({"ScanStatus", std::to_string(status)});
            break;
        case kSubstrateStep:
            MeasureSubstrateStep();
            break;
        default:
            WriteToMain({"Log", "Unknown Scan state: " + std::to_string(status)});
            break;
    }
    laststatus = status;
}

void XRiteDevice::CollectIdleScan() {
    const int64_t count = ScanGetCount();
    if (count > 1 && !isPaperScan()) {
        SendScans(count, " Scans available in idle mode");
    } else if (count == 1 || isPaperScan()) {
        // A paper measurement stays out of the scan path: it is one spot.
        WriteToMain({"Log", "Spot available"});
        SendSpectralToMain(getMeasurement(isPaperScan()));
    }
}

void XRiteDevice::CollectCompletedScan() {
    const int64_t count = ScanGetCount();
    if (count > 1) {
        SendScans(count, " Scans available in scancomplete");
    } else if (count == 1) {
        WriteToMain({"Log", "Spot available in scancomplete"});
        SendSpectralToMain(getMeasurement(isPaperScan()));
    } else {
        WriteToMain({"Log", "Scan complete, but no data available"});
    }
}

void XRiteDevice::SendScans(int64_t count, std::string_view logText) {
    WriteToMain({"Log", std::to_string(count) + std::string(logText)});
    // Scans are fetched without the paper tag, whatever the paper flag says.
    SendSpectralToMain(GetScans(count - 1, false));
}

void XRiteDevice::MeasureSubstrateStep() {
    ++TaskListPaperCount;
    WriteToMain({"Log", "Calling SpotStart"});
    if (!SpotStart()) WriteError();
    WriteToMain({"Log", "Starting Measurement"});
    if (!Measure()) WriteError();
    if (TaskListPaperCount >= kPaperMeasurementsPerPair) TaskListPaperCount = 0;
}

}  // namespace exact
