// Spot measurements: the setup, the preparation of the table and the trigger (both of which patch
// lists use too; the trigger first switches the instrument to a spot mode), the spot's curves sent
// as one "SpotData" set, and the indicator LED.

#include <optional>
#include <string>
#include <vector>

#include "i1io_helper/I1Library.h"
#include "i1io_helper/i1IODevice.h"
#include "model/JSONForms.h"
#include "model/SpectralSet.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

// A set holds at most one curve for each of its four conditions.
constexpr size_t kMaxCurvesPerSet = 4;

}  // namespace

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
    if (!curves) return SpotFailed("No samples after the measurement, aborting");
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

}  // namespace i1io
