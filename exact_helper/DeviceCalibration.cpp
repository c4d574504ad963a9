// Calibration runs: the instrument's named steps, each announced to the operator through the
// main application, carried out one after the other in software mode or step by step through
// the status poll in instrument mode.

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "exact_helper/EXactLibrary.h"
#include "exact_helper/XRiteDevice.h"
#include "runtime/Text.h"

namespace exact {

namespace {

struct StepPrompt {
    std::string_view step;
    std::string_view prompt;
};

// Tested in this order.
constexpr std::array<StepPrompt, 6> kStepPrompts = {{
    {"White", "Present white tile."},
    {"Black", "Present black tile / Open door"},
    {"Auto", "Please wait for the instrument to finish calibration."},
    {"DeviceDisplay", "Please follow the instructions on the instrument\u2019s display."},
    {"UV1", "Present UV calibration tile."},
    {"UV2", "Present UV verification tile."},
}};

std::string PromptFor(const std::string& step) {
    for (const auto& entry : kStepPrompts) {
        if (rt::TextEquals(step, entry.step)) return std::string(entry.prompt);
    }
    return "Unknown Calibration step: " + step;
}

// In this mode the library finishes a step within its call, so the run goes straight on.
constexpr std::string_view kSoftwareMode = "Software";

}  // namespace

bool XRiteDevice::StartCalibration() {
    IsCalibrating(true);
    try {
        isBlocked(true);
    } catch (...) {
        // Stopping the working mode failed (a library function is missing, say): no step runs.
        // That error is the one raised; a report failing on the way is the lesser one. A loss met
        // inside the stop may have ended the run already, and an ending is sent once.
        if (IsCalibrating()) (void)EndUnfinishedCalibration();
        throw;
    }
    // The instrument was lost while the working mode was stopped: that has ended the run.
    if (!IsCalibrating()) return false;
    CurrentCalibrationStep = -1;
    WriteToMain({"CalibrationStart"});
    return PerformNextCalibrationStep();
}

bool XRiteDevice::PerformNextCalibrationStep() {
    const CalibrationStepOutcome end = ContinueCalibration();
    return end == CalibrationStepOutcome::StartedOnInstrument ||
           end == CalibrationStepOutcome::DoneInSoftware;
}

XRiteDevice::CalibrationStepOutcome XRiteDevice::ContinueCalibration() {
    // The steps that software mode carries out within this call follow one another here; a run
    // that reaches its end after at least one of them is reported "Calibrated" exactly once.
    bool stepDoneInSoftware = false;
    const std::vector<std::string> steps = rt::Split(mgetcalSteps, ";");
    for (;;) {
        CalibrationStepOutcome outcome;
        try {
            outcome = CarryOutNextCalibrationStep(steps);
        } catch (...) {
            // A step that could not be carried out ends the run as a refused one does, never as
            // a finished one; the error itself is still reported.
            (void)EndUnfinishedCalibration();
            throw;
        }
        switch (outcome) {
            case CalibrationStepOutcome::NoStepLeft:
                if (!stepDoneInSoftware) return outcome;
                WriteToMain({"Calibrated"});
                return CalibrationStepOutcome::DoneInSoftware;
            case CalibrationStepOutcome::Refused:
                if (const std::exception_ptr reportFailed = EndUnfinishedCalibration()) {
                    std::rethrow_exception(reportFailed);
                }
                return outcome;
            case CalibrationStepOutcome::StartedOnInstrument:
                return outcome;
            case CalibrationStepOutcome::DoneInSoftware:
                stepDoneInSoftware = true;
                break;
        }
    }
}

XRiteDevice::CalibrationStepOutcome XRiteDevice::CarryOutNextCalibrationStep(
    const std::vector<std::string>& steps) {
    ++CurrentCalibrationStep;
    if (CurrentCalibrationStep < 0 || CurrentCalibrationStep >= static_cast<int64_t>(steps.size())) {
        IsCalibrating(false);
        CurrentCalibrationStep = -1;
        return CalibrationStepOutcome::NoStepLeft;
    }
    const std::string& step = steps[static_cast<size_t>(CurrentCalibrationStep)];
    WriteToMain({"CalibrationPrompt", PromptFor(step)});
    const std::string mode = GetCalMode();
    if (!CalibrateStep(step)) return CalibrationStepOutcome::Refused;
    return rt::TextEquals(mode, kSoftwareMode) ? CalibrationStepOutcome::DoneInSoftware
                                               : CalibrationStepOutcome::StartedOnInstrument;
}

std::exception_ptr XRiteDevice::EndUnfinishedCalibration() {
    IsCalibrating(false);
    CurrentCalibrationStep = -1;
    // The run ends with its "CancelCalibration False" whatever the library's error report meets
    // (a missing function, say).
    std::exception_ptr reportFailed;
    try {
        WriteError();
    } catch (...) {
        reportFailed = std::current_exception();
    }
    WriteToMain({"CancelCalibration", "False"});
    return reportFailed;
}

XRiteDevice::CalibrationStatus XRiteDevice::GetCalProgressStatus() {
    return CalibrationStatusOf(EXACT_CALL(GetCalProgress));
}

XRiteDevice::CalibrationStatus XRiteDevice::CalibrationStatusOf(int64_t code) {
    switch (code) {
        case 0:
        case 1:
        case 2:
            return code;
        case -1:
            return 3;
        default:
            WriteToMain({"Log", "unknown Cal Progress " + std::to_string(code)});
            return 0;
    }
}

}  // namespace exact
