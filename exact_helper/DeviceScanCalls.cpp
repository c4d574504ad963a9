// The strip-scan wrappers of the eXact library; all but the abort need interface version 1.2.

#include <cstdint>

#include "exact_helper/EXactLibrary.h"
#include "exact_helper/XRiteDevice.h"

namespace exact {

// Below 1.2 this logs and returns false without calling the library; otherwise a false answer from
// the library is also reported through WriteError.
bool XRiteDevice::ScanConfig(int64_t patches, double width) {
    if (InterfaceVersion() < kCurrentInterfaceVersion) {
        WriteToMain({"Log", "ScanConfig called on API < 1.2"});
        return false;
    }
    const bool configured = EXACT_CALL(ScanConfig, ToLibraryInt(patches), ToLibraryFloat(width));
    if (!configured) WriteError();
    return configured;
}

bool XRiteDevice::ScanStart() {
    // The running check comes before any reset, so a repeated start leaves the last status and
    // both flags as they were.
    if (ScanRunning) return false;
    // Forgetting the last status means the poll, which acts only on a change, still acts on a
    // status the previous scan ended on.
    laststatus = -1;
    // Both flags are reset before the version check, so a start refused below 1.2 still leaves
    // SpotRunning false.
    SpotRunning = false;
    if (InterfaceVersion() < kCurrentInterfaceVersion) {
        WriteToMain({"Log", "ScanStart on API < 1.2"});
        return false;
    }
    const bool started = EXACT_CALL(ScanStart);
    if (!started) WriteError();
    // A failed start leaves ScanRunning false, so the next ScanStart tries again.
    ScanRunning = started;
    return started;
}

int64_t XRiteDevice::ScanGetStatus() {
    if (InterfaceVersion() < kCurrentInterfaceVersion) {
        WriteToMain({"Log", "ScanGetStatus called on API < 1.2"});
        // Zero here is the status the poll treats as idle.
        return 0;
    }
    return EXACT_CALL(ScanGetStatus);
}

XRiteDevice::ScanStatus XRiteDevice::GetScanStatus() { return ScanGetStatus(); }

int64_t XRiteDevice::ScanGetCount() {
    if (InterfaceVersion() < kCurrentInterfaceVersion) {
        WriteToMain({"Log", "ScanGetCount on API < 1.2"});
        return 0;
    }
    return EXACT_CALL(ScanGetCount);
}

std::string XRiteDevice::ScanGetData(int64_t patch, int64_t set) {
    if (InterfaceVersion() < kCurrentInterfaceVersion) {
        WriteToMain({"Log", "ScanGetData on API < 1.2"});
        return {};
    }
    return CopyText(EXACT_CALL(ScanGetData, ToLibraryInt(patch), ToLibraryInt(set)));
}

bool XRiteDevice::ScanAbort() {
    // No version check here; ScanRunning is cleared only when the library confirms the abort.
    const bool aborted = EXACT_CALL(ScanAbort);
    if (aborted) ScanRunning = false;
    return aborted;
}

}  // namespace exact
