// Calibration runs: the instrument's named steps, each announced to the operator through the
// main application, carried out one after the other in software mode or step by step through
// the status poll in instrument mode.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "exact_helper/EXactLibrary.h"
#include "exact_helper/XRiteDevice.h"
#include "runtime/Text.h"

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
        EndRefusedCalibration();
        throw;
    }
    CurrentCalibrationStep = -1;
    WriteToMain({"CalibrationStart"});
    return PerformNextCalibrationStep();
}

bool XRiteDevice::PerformNextCalibrationStep() {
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
            EndRefusedCalibration();
            throw;
        }
        switch (outcome) {
            case CalibrationStepOutcome::NoStepLeft:
                if (!stepDoneInSoftware) return false;
                WriteToMain({"Calibrated"});
                return true;
            case CalibrationStepOutcome::Refused:
                return false;
            case CalibrationStepOutcome::StartedOnInstrument:
                return true;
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
    if (!CalibrateStep(step)) {
        EndRefusedCalibration();
        return CalibrationStepOutcome::Refused;
    }
    return rt::TextEquals(mode, kSoftwareMode) ? CalibrationStepOutcome::DoneInSoftware
                                               : CalibrationStepOutcome::StartedOnInstrument;
}

void XRiteDevice::EndRefusedCalibration() {
    IsCalibrating(false);
    CurrentCalibrationStep = -1;
    WriteError();
    WriteToMain({"CancelCalibration", "False"});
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
