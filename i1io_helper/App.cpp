#include "i1io_helper/App.h"

#include <exception>
#include <memory>
#include <string>

#include "i1io_helper/i1IODevice.h"
#include "runtime/StdIO.h"
#include "runtime/SystemLog.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace i1io {

App& App::Instance() { return static_cast<App&>(*rt::Application::Current()); }

int64_t App::Event_Run(const std::vector<std::string>& args) {
    i1IODevice::SystemLog("i1IOHelper starting");
    bool tryI1IO = true;  // the development build always drives the table
    if (BuildStage() != 0) {
        if (args.size() < 2) {
            rt::SystemLog(rt::LogLevelFromNumber(1001), "i1IOHelper: Insufficient arguments");
            return -1;
        }
        tryI1IO = rt::TextEquals(args[1], "Tryi1IO");
    }
    // A vendor library or function missing at start-up, or any other error that stops the
    // helper before or while it runs, is a failure: exit status 1.
    try {
        i1IODevice::SystemLog("i1IOHelper starting");
        std::shared_ptr<i1IODevice> device = i1IODevice::Create(tryI1IO);
        i1IODevice::SystemLog("i1IOHelper device initialized");
        RunMainLoop(*device);
        // However the loop ended, what is left to send or print on the way out waits for its
        // reader only so long.
        rt::LimitOutputWait(rt::kWayOutWait);
        device.reset();
    } catch (...) {
        rt::LimitOutputWait(rt::kWayOutWait);
        const rt::RuntimeException error = rt::ToRuntimeException(std::current_exception());
        i1IODevice::SystemLog("Exception " + std::to_string(error.ErrorNumber) +
                              " occurred tryingto initialize i1IO: " + error.Message +
                              (error.Stack.empty() ? "" : "\n" + error.StackText()));
        mFailed = true;
    }
    i1IODevice::SystemLog("i1IOHelper Process terminating");
    return mFailed ? 1 : 0;
}

void App::RunMainLoop(i1IODevice& device) {
    // The flag is tested before every pass: a device that failed to set up the libraries has
    // already set it, and then no pass runs at all.
    while (!QuitApp) {
        // A termination signal ends the helper as a main application that went away does: the
        // loop ends, and releasing the device closes it and resets the library. A chart scan or
        // patch list has already stopped at its row or patch and passed its finish; any other
        // command has run to its end, and the lines still waiting are dropped.
        if (rt::TerminationRequested()) {
            QuitApp = true;
            break;
        }
        rt::SleepSeconds(0.1);
        ProcessEvents(10);
        rt::LocalSocket* link = device.IPC();
        if (link == nullptr) throw rt::NilObjectException("The socket link could not be made");
        link->Poll();
        rt::YieldThread();
    }
}

bool App::Event_UnhandledException(const rt::RuntimeException& error) {
    // The call stack, when known, follows the message directly.
    const std::string text =
        "i1IOHelper Exception " + std::to_string(error.ErrorNumber) + " " + error.Message + error.StackText();
    rt::SystemLog(rt::LogLevelFromNumber(1002), text);
    i1IODevice::SystemLog(text);
    return false;
}

}  // namespace i1io
