// Operator text on the instrument's display, with its blocking of the working mode and its
// timed return to it.

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "exact_helper/PromptEscaping.h"
#include "exact_helper/XRiteDevice.h"
#include "runtime/Application.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace exact {

// The prompt's wait holds the whole helper: nothing is dispatched and the status poll waits. A
// main application that goes away meanwhile ends the hold at once, so the socket's error event
// can end the helper as it always does, instead of leaving it asleep with nobody to answer. A
// termination signal ends it within one slice, and the prompt with it, so that the main loop can
// end the helper in order.
void XRiteDevice::HoldForPrompt(double seconds) {
    constexpr double kSliceSeconds = 0.1;
    const auto end = std::chrono::steady_clock::now() + rt::SleepDuration(seconds);
    while (!rt::TerminationRequested()) {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        const double slice = std::min(left, kSliceSeconds);
        if (!HasSocket()) {
            rt::SleepSeconds(slice);
        } else if (Socket().HoldUnlessFailed(slice)) {
            return;
        }
    }
}

bool XRiteDevice::Prompt(const std::string& text, bool block, double delay) {
    std::string shown = rt::Trim(text);
    bool result;
    if (shown.empty()) {
        ClearDisplay();
        isBlocked(false);
        result = true;
    } else {
        shown = WithCarriageReturns(shown);
        try {
            shown = EscapedForDisplay(shown);
            WriteToMain({"Log", "Converted string: " + shown});
        } catch (const std::exception&) {
            WriteToMain({"Log", "Error encoding string: " + shown});
        }
        // The display takes neither blanks nor line ends; after the escaping there are none left
        // to replace, but text that could not be escaped still must not carry them.
        std::string command = "DISPLAY " + ReplaceAll(shown, " ", "\\u0020");
        command = ReplaceAll(command, "\r\n", "\\u000D");
        command = ReplaceAll(command, "\n", "\\u000D");
        command = ReplaceAll(command, "\r", "\\u000D");
        result = ExecuteCommand("MENU Prompt " + command) == kCommandSucceeded;
    }

    if (!result) WriteError();
    if (CurrentMode() == 1 || (CurrentMode() == 3 && ScanRunning)) ScanAbort();
    if (block) {
        if (isBlocked()) {
            SpotStop();
        } else {
            isBlocked(true);
        }
    }
    const double wait = delay == -1 ? PromptDelay() : delay;
    // Negative waits do not sleep; the return to the working mode follows all the same.
    if (wait != 0) HoldForPrompt(wait);
    // A termination signal ends the prompt here, in its wait at the latest, without its return to
    // the working mode: the helper is ending, and only the shutdown still reaches the instrument.
    if (rt::TerminationRequested()) return result;
    if (wait != 0) {
        WriteToMain({"Log", "Prompt sleep completed"});
        if (block) {
            ClearDisplay();
            isBlocked(false);
            StartCurrentMode();
        }
    } else if (!block) {
        if (isBlocked()) isBlocked(false);
        StartCurrentMode();
    }
    return result;
}

}  // namespace exact
