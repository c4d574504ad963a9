// Spot measurements: the working mode chosen from the required conditions, the preparation, the
// trigger, the reading of the samples key by key, the set sent as "SpotData", the indicator LED
// and the result index keys the instrument offers.

#include <optional>
#include <string>
#include <vector>

#include "i1io_helper/I1Library.h"
#include "i1io_helper/i1IODevice.h"
#include "model/JSONForms.h"
#include "model/NumberPattern.h"
#include "model/SpectralSet.h"
#include "runtime/Application.h"
#include "runtime/Errors.h"
#include "runtime/Pieces.h"
#include "runtime/Text.h"

namespace {

// A set holds at most one curve for each of its four conditions.
constexpr size_t kMaxCurvesPerSet = 4;

// The conditions required, in the order M0, M1, M2.
std::vector<std::string> KeyList(bool m0, bool m1, bool m2) {
    std::vector<std::string> keys;
    if (m0) keys.emplace_back("M0");
    if (m1) keys.emplace_back("M1");
    if (m2) keys.emplace_back("M2");
    return keys;
}

// Exactly one condition in a modes text chooses a single-illumination mode; none or several a dual
// one. The pieces are counted, never built: the text comes from the peer.
bool ChoosesDualMode(const std::string& modes) { return rt::Pieces(modes, ';').Count() != 1; }

// A mode and the log lines of its taking and of its refusal.
struct ModeTexts {
    const char* mode;
    const char* taken;
    const char* refused;
};

// How one place of the helper puts the instrument into its single or dual mode.
struct ModeRule {
    ModeTexts single;
    ModeTexts dual;
    // The device counts as in the mode chosen even when the library refused it.
    bool settledWhenRefused = false;
    // Nothing is set (and nothing logged) when the instrument is in the mode already.
    bool onlyWhenOther = false;
    // A dual mode taken also sets the recognition position.
    bool recognitionWhenDual = false;
    // The single mode tried when the dual one is refused.
    std::optional<ModeTexts> singleWhenDualRefused = std::nullopt;
};

const ModeRule& RuleOf(i1IODevice::ModeUse use) {
    using Use = i1IODevice::ModeUse;
    static const ModeRule chart = {
        .single = {"ReflectanceScan", " set DualMode false", " Error setting DualMode false"},
        .dual = {"DualReflectanceScan", " set DualMode true", " Error setting DualMode true"},
        .settledWhenRefused = true,
        .recognitionWhenDual = true};
    static const ModeRule patchList = {
        .single = {"ReflectanceSpot", " set DualMode false, Reflectance spot",
                   " Error setting DualMode false"},
        .dual = {"DualReflectanceSpot", " set DualMode true", " Error setting DualMode true"},
        .settledWhenRefused = true};
    static const ModeRule spotSetup = {
        .single = {"ReflectanceSpot", "set DualMode false, Reflectance spot", "Error setting DualMode false"},
        .dual = {"DualReflectanceSpot", "set DualMode true", "Error setting DualMode true"},
        .settledWhenRefused = true,
        .onlyWhenOther = true};
    static const ModeRule spotStart = {
        .single = {"ReflectanceSpot", " set Spot mode true", " Error setting Spot mode true"},
        .dual = {"DualReflectanceSpot", " set DualMode true", " Error setting DualMode true"}};
    static const ModeRule scanStart = {
        .single = {"ReflectanceScan", " set Scan mode true", " Error setting Scan mode true"},
        .dual = {"DualReflectanceScan", " set DualMode true", " Error setting DualMode true"},
        .singleWhenDualRefused = ModeTexts{"ReflectanceScan", " set Scan mode true (no dualmode available)",
                                           " Error setting Scan mode true"}};
    switch (use) {
        case Use::Chart:
            return chart;
        case Use::PatchList:
            return patchList;
        case Use::SpotSetup:
            return spotSetup;
        case Use::SpotStart:
            return spotStart;
        case Use::ScanStart:
            return scanStart;
    }
    return chart;
}

}  // namespace

std::vector<std::string> i1IODevice::RequiredKeys() const {
    return KeyList(RequiresM0(), RequiresM1(), RequiresM2());
}

std::string i1IODevice::MakeModesString(bool m0, bool m1, bool m2) {
    return rt::Join(KeyList(m0, m1, m2), ";");
}

std::vector<std::string> i1IODevice::AvailableResultIndexKeys() {
    return rt::Split(GetOption(nullptr, "AvailableResultIndexesKey"), ";");
}

// True when the library took the mode chosen (or the instrument was in it already).
bool i1IODevice::ChooseMode(ModeUse use, bool dual) {
    const ModeRule& rule = RuleOf(use);
    const ModeTexts& texts = dual ? rule.dual : rule.single;
    if (rule.onlyWhenOther && rt::TextEquals(MeasurementMode(), texts.mode)) {
        DualMode = dual;
        return true;
    }
    const bool taken = SetOption(nullptr, "MeasurementMode", texts.mode);
    WritetoLog(taken ? texts.taken : texts.refused);
    if (taken && dual && rule.recognitionWhenDual) {
        WritetoLog(SetOption(nullptr, "RecognitionKey", "RecognitionPosition")
                       ? " set recognition position"
                       : " Error setting recognition position");
    }
    if (!taken && dual && rule.singleWhenDualRefused) {
        const ModeTexts& single = *rule.singleWhenDualRefused;
        const bool singleTaken = SetOption(nullptr, "MeasurementMode", single.mode);
        WritetoLog(singleTaken ? single.taken : single.refused);
        if (singleTaken) DualMode = false;
        return singleTaken;
    }
    if (taken || rule.settledWhenRefused) DualMode = dual;
    return taken;
}

bool i1IODevice::StartSpotScan(const std::string& modes) {
    return ChooseMode(ModeUse::SpotStart, ChoosesDualMode(modes));
}

bool i1IODevice::StartScanMode(const std::string& modes) {
    return ChooseMode(ModeUse::ScanStart, ChoosesDualMode(modes));
}

// Visor off and foil on for table measurements; false (after its log line) when no measurement
// condition is required.
bool i1IODevice::PrepareTableForMeasurement() {
    UseVisorCoordinates(nullptr, false);
    SystemLog("i1IOHelper UseVisor set");
    EnableElectrostaticFoil(nullptr, true);
    SystemLog("i1IOHelper Enabled electrostatic foil");
    if (!RequiresM0() && !RequiresM1() && !RequiresM2()) {
        WritetoLog("No Illumination requirement set. Cancelling scan");
        return false;
    }
    return true;
}

bool i1IODevice::SetupSpotScan(bool flag) {
    ConnectionCheckOff();
    WritetoLog("i1IOHelper setting up spot scan");
    if (!PrepareTableForMeasurement()) {
        ConnectionCheckOn();
        return false;
    }
    const bool result = ChooseMode(ModeUse::SpotSetup, !OnlyM0Required());
    CancelScan(false);
    CheckCalibration(true, flag);
    ConnectionCheckOn();
    return result;
}

bool i1IODevice::TriggerMeasurement(DeviceHandle handle) {
    return Trigger(handle, false) == TriggerResult::Taken;
}

i1IODevice::TriggerResult i1IODevice::Trigger(DeviceHandle handle, bool endOnFailedCalibration) {
    if (!isConnected()) return TriggerResult::NotTaken;
    const DeviceHandle device = ResolveHandle(handle);
    // The mode is read once for each comparison.
    if (!rt::TextEquals(MeasurementMode(), "DualReflectanceSpot") &&
        !rt::TextEquals(MeasurementMode(), "ReflectanceSpot")) {
        if (StartSpotScan(MakeModesString(RequiresM0(), RequiresM1(), RequiresM2()))) {
            WritetoLog("Changed to Spot Scan mode");
            // Not a command word: it only gives pending events their turn while the mode settles.
            ProcessCommand("MeasurementMode");
        } else {
            WritetoLog("Error Changing to Spot Scan mode");
            WriteError("");
        }
    }
    if (endOnFailedCalibration) {
        if (!CalibrationHolds(false, true)) return TriggerResult::CalibrationFailed;
    } else {
        CheckCalibration(false, true);
    }
    return CheckError(I1_PRO(I1_TriggerMeasurement)(device)) ? TriggerResult::Taken : TriggerResult::NotTaken;
}

std::optional<CMSpectralList> i1IODevice::getMeasurements(const std::vector<std::string>& keys) {
    WritetoLog("getMeasurements called");
    const int64_t count = SampleCount();
    WritetoLog(std::to_string(count) + " Samples found");
    if (count == 0) return std::nullopt;
    CMSpectralList curves;
    for (const std::string& key : keys) {
        if (!SetOption(nullptr, "ResultIndexKey", key)) {
            // The samples the library holds now belong to another condition: none is filed as this
            // one, and each stands as a curve that could not be read, which fails the measurement.
            WritetoLog("Could not set resultindexkey for " + key);
            curves.insert(curves.end(), static_cast<size_t>(count > 0 ? count : 0), nullptr);
            continue;
        }
        WritetoLog("ResultIndexKey " + key + " set");
        for (int64_t j = 0; j < count; ++j) {
            curves.push_back(GetSpectrum(j, key));
            rt::YieldThread();
        }
    }
    SetOption(nullptr, "IndicatorLedKey", "IndicatorLedSucceeded");
    WritetoLog("Submitting " + FormatNumber(static_cast<double>(curves.size()), "#") +
               " Reflectance Curve(s)");
    return curves;
}

// A spot that cannot be turned into one set is answered as failed; the helper runs on.
bool i1IODevice::SpotFailed(const std::string& why) {
    WritetoLog(why);
    SetOption(nullptr, "IndicatorLedKey", "IndicatorLedFailed");
    return false;
}

bool i1IODevice::SpotMeasure() {
    const std::vector<std::string> keys = RequiredKeys();
    // Whatever mode the instrument was left in, a spot that requires no condition would be
    // measured for nothing and answered with a set without a curve: it is refused untriggered.
    if (keys.empty()) return SpotFailed("No Illumination requirement set. Cancelling scan");
    if (!DualMode) {
        const std::string& key = keys.front();
        if (!SetOption(nullptr, "ResultIndexKey", key)) {
            WriteError("Could not set resultindex key " + key + " aborting");
            SetOption(nullptr, "IndicatorLedKey", "IndicatorLedFailed");
            return false;
        }
        WritetoLog("ResultIndexKey set to " + key);
        WritetoLog("Available result index keys: " + rt::Join(AvailableResultIndexKeys(), "; "));
    }
    if (I1_PRO(I1_TriggerMeasurement)(ResolveHandle(nullptr)) != 0) {
        SetOption(nullptr, "IndicatorLedKey", "IndicatorLedFailed");
        return false;
    }
    SetOption(nullptr, "IndicatorLedKey", "IndicatorLedSucceeded");
    const std::optional<CMSpectralList> curves = getMeasurements(keys);
    // A count below zero leaves the list empty, as none does: no set without a curve is sent.
    if (!curves || curves->empty()) return SpotFailed("No samples after the measurement, aborting");
    SystemLog("Received " + std::to_string(curves->size()) + " CMSpectral items");
    for (const std::shared_ptr<CMSpectral>& curve : *curves) {
        if (!curve) return SpotFailed("Could not read a spectrum, aborting");
    }
    if (curves->size() > kMaxCurvesPerSet) {
        return SpotFailed("More than " + std::to_string(kMaxCurvesPerSet) + " curves for one spot, aborting");
    }
    const SpectralSet set(*curves);
    std::shared_ptr<i1IODevice> sender = CurrentDevice();
    if (!sender) throw rt::NilObjectException("No device to send the spot through");
    sender->WriteToSocket({"SpotData", CompactJSONText(set.toJSONMBS())});
    return true;
}

bool i1IODevice::SetLED(const std::string& value) {
    const bool ok = SetOption(nullptr, "IndicatorLedKey", value);
    if (!ok) WriteError("");
    return ok;
}

void i1IODevice::ScanAverageSpot(int64_t /*count*/) {}
