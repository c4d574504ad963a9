// The plain wrappers of the eXact library: spectral data, samples, calibration, settings and
// strip scans, each with its guard and its default when the guard refuses.

#include <cstdint>

#include "exact_helper/EXactLibrary.h"
#include "exact_helper/XRiteDevice.h"

namespace exact {

int64_t XRiteDevice::GetSpectralSetCount() { return EXACT_CALL(GetSpectralSetCount); }

int64_t XRiteDevice::GetWavelengthCount() { return EXACT_CALL(GetWavelengthCount); }

std::string XRiteDevice::GetSpectralSetName(int64_t set) {
    return CopyText(EXACT_CALL(GetSpectralSetName, ToLibraryInt(set)));
}

int64_t XRiteDevice::GetWavelengthValue(int64_t index) {
    return EXACT_CALL(GetWavelengthValue, ToLibraryInt(index));
}

// A refused start is reported through WriteError before false goes back to the caller, so the
// error text is written while it still belongs to this call.
bool XRiteDevice::Measure() {
    const bool started = EXACT_CALL(Measure);
    if (!started) WriteError();
    return started;
}

double XRiteDevice::GetSpectralData(int64_t set, int64_t index) {
    return EXACT_CALL(GetSpectralData, ToLibraryInt(set), ToLibraryInt(index));
}

bool XRiteDevice::IsDataReady() { return EXACT_CALL(IsDataReady); }

// A status code of 0 reads as calibrated (true); any other code reads as false.
bool XRiteDevice::GetCalStatus() { return EXACT_CALL(GetCalStatus) == 0; }

std::string XRiteDevice::GetCalSteps() {
    // The copied text is also kept in mgetcalSteps, so the last answer stays available after the
    // call; GetCalMode keeps its answer in mgetcalmode the same way.
    mgetcalSteps = CopyText(EXACT_CALL(GetCalSteps));
    return mgetcalSteps;
}

bool XRiteDevice::CalibrateStep(const std::string& step) { return EXACT_CALL(CalibrateStep, step.c_str()); }

std::string XRiteDevice::GetCalMode() {
    mgetcalmode = CopyText(EXACT_CALL(GetCalMode));
    return mgetcalmode;
}

int64_t XRiteDevice::GetCalProgress() { return EXACT_CALL(GetCalProgress); }

bool XRiteDevice::AbortCalibration() {
    const bool aborted = EXACT_CALL(AbortCalibration);
    if (!aborted) WriteError();
    return aborted;
}

// Clearing runs as a command string rather than a direct library call, and only an exact
// kCommandSucceeded counts as success.
bool XRiteDevice::ClearSamples() {
    // Without a connection nothing is sent and no error is written. The guarded wrappers here give
    // false, 0 or an empty string in that case.
    if (!Connected(false)) return false;
    if (ExecuteCommand("Sample Clear All") != kCommandSucceeded) {
        WriteError();
        return false;
    }
    return true;
}

int64_t XRiteDevice::GetSampleCount() {
    if (!Connected(false)) return 0;
    return EXACT_CALL(GetSampleCount);
}

// A refused selection is written through WriteError and returned as false, as Measure and
// AbortCalibration also do.
bool XRiteDevice::SetCurrentSample(int64_t sample) {
    if (!Connected(false)) return false;
    const bool selected = EXACT_CALL(SetCurrentSample, ToLibraryInt(sample));
    if (!selected) WriteError();
    return selected;
}

double XRiteDevice::GetSampleData(int64_t sample, int64_t index) {
    return EXACT_CALL(GetSampleData, ToLibraryInt(sample), ToLibraryInt(index));
}

std::string XRiteDevice::GetSettingOptions(const std::string& name) {
    if (!Connected(false)) return {};
    return CopyText(EXACT_CALL(GetSettingOptions, name.c_str()));
}

std::string XRiteDevice::GetOption(const std::string& name) {
    if (!Connected(false)) return {};
    return CopyText(EXACT_CALL(GetOption, name.c_str()));
}

// Name and value pass as C strings that stay valid only for this call. A refusal is reported
// through WriteError.
bool XRiteDevice::SetOption(const std::string& name, const std::string& value) {
    if (!Connected(false)) return false;
    const bool set = EXACT_CALL(SetOption, name.c_str(), value.c_str());
    if (!set) WriteError();
    return set;
}

}  // namespace exact
