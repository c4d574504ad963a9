// Patch lists: each patch of a list from the main application is measured as one spot at its own
// table position and sent back as two "RZTData" lines, framed by "ProgressMax", "BeginSpot" and
// "ScanComplete".

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i1io_helper/PatchListReader.h"
#include "i1io_helper/RZTPatch.h"
#include "i1io_helper/i1IODevice.h"
#include "model/SpectralSet.h"
#include "runtime/Application.h"
#include "runtime/Errors.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

// Time given to timers and device events before the first patch.
constexpr int kEventsBeforePatchesMs = 200;

// The curves of one patch grouped by condition, the k-th of each condition forming set k.
SpectralSetList GroupIntoSets(const CMSpectralList& curves) {
    CMSpectralList m0, m1, m2;
    for (const std::shared_ptr<CMSpectral>& curve : curves) {
        if (curve->MeasurementMode == "M0") {
            m0.push_back(curve);
        } else if (curve->MeasurementMode == "M1") {
            m1.push_back(curve);
        } else if (curve->MeasurementMode == "M2") {
            m2.push_back(curve);
        }
    }
    const auto at = [](const CMSpectralList& list, size_t k) { return k < list.size() ? list[k] : nullptr; };
    SpectralSetList sets;
    const size_t count = std::max({m0.size(), m1.size(), m2.size()});
    for (size_t k = 0; k < count; ++k) {
        sets.push_back(std::make_shared<SpectralSet>(at(m0, k), at(m1, k), at(m2, k), nullptr));
    }
    return sets;
}

}  // namespace

void i1IODevice::ScanRZT(const std::string& patches) { ScanPatchList(patches, std::nullopt); }

// An early end at a patch: the refusal reported, the scan reported incomplete, the LED off.
i1IODevice::ScanEnd i1IODevice::StopAtPatch(const std::string& error) {
    WriteError(error);
    return {.ledBefore = "IndicatorLedFailed", .complete = std::pair{false, CancelScan()}, .ledOff = true};
}

// The operation's steps say how it ends; the finish runs once they are over, whatever ended them.
void i1IODevice::ScanPatchList(const std::string& text, const std::optional<std::string>& decodeError) {
    RunScan([&] { return PatchListSteps(text, decodeError); });
}

i1IODevice::ScanEnd i1IODevice::PatchListSteps(const std::string& text,
                                               const std::optional<std::string>& decodeError) {
    // The end of a list whose calibration failed: reported as failed, the table left at rest.
    const ScanEnd calibrationFailed = {.complete = std::pair{false, false}, .goHome = true, .ledOff = true};
    ConnectionCheckOff();
    WritetoLog("i1IOHelper starting Scan RZT with Patchstring:");
    WritetoLog(text);
    if (!PrepareTableForMeasurement()) return {};
    // Of each patch only where it stands in the text is kept: a long list would cost many times
    // its text as a whole tree. A top level that is no object goes to the failure path.
    PatchList list;
    try {
        if (decodeError) throw PatchListSyntaxError(*decodeError);
        list = ReadPatches(text);
    } catch (const PatchListSyntaxError& error) {
        WritetoLog(std::string(" Error creating JSON ") + error.what() + "\n" + text);
        return {};
    }
    const auto count = static_cast<int64_t>(list.size());
    ChooseMode(ModeUse::PatchList, !OnlyM0Required());
    StartCancelWatch();
    // A list measured on a failed calibration would be worthless: the scan ends here, once.
    if (!CalibrationHolds(false, true)) return calibrationFailed;
    setProgressMax(count);
    // Timers and device events get their turn; a "CancelScan True" sent meanwhile waits in the
    // link, where the look before the first patch finds it. After a termination signal there is
    // nothing to give a turn to: the look ends the list at once.
    if (!rt::TerminationRequested()) rt::EventLoop::Main().ProcessEvents(kEventsBeforePatchesMs);
    // Members are taken in the order of the text, never looked up by name.
    int64_t index = 0;
    for (const PatchEntry& entry : list) {
        LookForCancel();
        if (CancelScan()) return {.complete = std::pair{false, true}};
        PointXY point;
        try {
            const RZTPatch patch(entry.Value(), entry.id);
            point = MakePointXY(patch.X(), patch.Y());
        } catch (const rt::TypeMismatchException& error) {
            // A patch that is no object, or a coordinate that is no number: named, and the list
            // ends as failed.
            WritetoLog(error.Message);
            return {.complete = std::pair{false, false}};
        }
        WriteToSocket({"BeginSpot", std::to_string(index)});
        if (!SetPosition(point)) {
            WritetoLog("Could not set point, aborting");
            return {.complete = std::pair{false, false}, .ledOff = true};
        }
        SetOption(nullptr, "IndicatorLedKey", "IndicatorLedWait4Scan");
        const std::vector<std::string> keys = RequiredKeys();
        if (!DualMode) {
            const std::string& key = keys.at(0);
            if (!SetOption(nullptr, "ResultIndexKey", key)) {
                return StopAtPatch("Could not set resultindex key " + key + " aborting");
            }
            WritetoLog("ResultIndexKey set to " + key);
            WritetoLog("Available result index keys: " + rt::Join(AvailableResultIndexKeys(), "; "));
        }
        const TriggerResult triggered = Trigger(nullptr, true);
        if (triggered == TriggerResult::CalibrationFailed) return calibrationFailed;
        if (triggered == TriggerResult::NotTaken)
            return StopAtPatch("Could not trigger measurement, aborting");
        WritetoLog("triggered measurement");
        const std::optional<CMSpectralList> curves = getMeasurements(keys);
        if (!curves) throw rt::NilObjectException("No samples after the measurement");
        SystemLog("Received " + std::to_string(curves->size()) + " CMSpectral items");
        // A curve that could not be read, or a condition that could not be selected, leaves
        // the patch without its measurement: it fails as a refused trigger does.
        for (const std::shared_ptr<CMSpectral>& curve : *curves) {
            if (!curve) return StopAtPatch("Could not read a spectrum, aborting");
        }
        std::shared_ptr<i1IODevice> sender = CurrentDevice();
        if (!sender) throw rt::NilObjectException("No device to send the patch through");
        sender->WriteToSocket({"RZTData", CMSpectral::toFullString(*curves, "|")});
        sender->WriteToSocket(
            {"RZTData", std::to_string(index), SpectralSet::tofullString(GroupIntoSets(*curves))});
        ++index;
        rt::YieldThread();
    }
    return {.complete = std::pair{true, CancelScan()},
            .ledAfter = "IndicatorLedSucceeded",
            .goHome = true,
            .ledOff = true};
}

}  // namespace i1io
