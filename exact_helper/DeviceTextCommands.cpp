// The instrument's own text commands: spot mode, display clearing, filter switch, calibration
// status, the paper task list and the start of the chosen working mode.

#include <string>

#include "exact_helper/XRiteDevice.h"
#include "runtime/Text.h"

namespace exact {

bool XRiteDevice::SpotStart() {
    if (SpotRunning) return false;
    if (ExecuteCommand("Menu Go SpotOpen") != kCommandSucceeded) {
        WriteError();
        return false;
    }
    ScanRunning = false;
    SpotRunning = true;
    return true;
}

bool XRiteDevice::SpotStop() {
    if (ExecuteCommand("Menu Go SpotClosed") != kCommandSucceeded) {
        WriteError();
        return false;
    }
    SpotRunning = false;
    return true;
}

void XRiteDevice::ClearDisplay() {
    // Clearing is best effort: its reply is not judged.
    ExecuteCommand("MENU Prompt CLEAR");
}

int64_t XRiteDevice::GetSwitchPosition() {
    if (!Connected(true)) return -1;
    return rt::TextToInt64(ExecuteCommand("MEAS GET FILTERPOSITION")).value_or(0);
}

std::string XRiteDevice::GetCalibration() { return rt::Trim(ExecuteCommand("CalStatus GET")); }

bool XRiteDevice::StartTaskListPaper() {
    isBlocked(false);
    const int64_t position = GetSwitchPosition();
    if (ExecuteCommand("TASKLISTPAPER SET " + std::to_string(position)) != kCommandSucceeded ||
        ExecuteCommand("menu go tasklistpaper") != kCommandSucceeded) {
        WriteError();
        return false;
    }
    return true;
}

void XRiteDevice::StartCurrentMode() {
    if (!isPaperScan() && IsScanMode(CurrentMode())) {
        ScanConfig(ExpectedPatches(), PatchWidth());
        ScanStart();
    } else {
        SpotStart();
    }
}

void XRiteDevice::ClearAndStart() {
    ClearDisplay();
    isBlocked(false);
    StartCurrentMode();
}

}  // namespace exact
