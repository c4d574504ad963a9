// Working settings and state flags whose every assignment is echoed to the main application.

#include <string>

#include "exact_helper/XRiteDevice.h"
#include "runtime/Text.h"

namespace exact {

// Each setter stores the value first and then echoes it without comparing, so assigning the same
// value again is echoed again.
void XRiteDevice::IsCalibrating(bool value) {
    mIsCalibrating = value;
    WriteToMain({"Calibrating", BoolText(value)});
}

void XRiteDevice::isBlocked(bool value) {
    misBlocked = value;
    WriteToMain({"DeviceBlocked", BoolText(value)});
    // Unblocking is only reported; only blocking stops the working modes.
    if (!value) return;
    // Blocking stops the working mode as the main application's own stop commands would.
    if (IsScanMode(CurrentMode())) ProcessCommands("ScanStop");
    // ScanStop is sent only in a scan mode, but the spot stop is sent in every mode.
    ProcessCommands("ScanSpotStop");
    // Both flags are cleared whatever the stop commands achieved.
    ScanRunning = false;
    SpotRunning = false;
}

void XRiteDevice::CurrentMode(Scanmode value) {
    mCurrentMode = value;
    WriteToMain({"ScanMode", std::to_string(value)});
}

void XRiteDevice::PromptDelay(double value) {
    mPromptDelay = value;
    WriteToMain({"PromptDelay", rt::DoubleToText(value)});
}

void XRiteDevice::PatchWidth(double value) {
    mPatchWidth = value;
    WriteToMain({"PatchWidth", rt::DoubleToText(value)});
}

void XRiteDevice::ExpectedPatches(int64_t value) {
    mExpectedPatches = value;
    WriteToMain({"PatchCount", std::to_string(value)});
}

void XRiteDevice::AverageCount(int64_t value) {
    mAverageCount = value;
    WriteToMain({"AverageCount", std::to_string(value)});
}

void XRiteDevice::AverageScanCount(int64_t value) {
    mAverageScanCount = value;
    WriteToMain({"AverageScanCount", std::to_string(value)});
}

int64_t XRiteDevice::SwitchPosition() {
    // Refreshing the stored position here means the status poll's next comparison sees no change,
    // so this reading is never reported; a disconnected device stores -1.
    mSwitchPosition = GetSwitchPosition();
    return mSwitchPosition;
}

}  // namespace exact
