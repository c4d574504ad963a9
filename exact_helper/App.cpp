#include "exact_helper/App.h"

#include <exception>
#include <memory>

#include "exact_helper/eXactDevice.h"
#include "runtime/StdIO.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace exact {

namespace {

constexpr double kWaitSeconds = 0.15;
constexpr int kWaitEventBudgetMs = 1;
constexpr int kWaitsWhileNotConnected = 7;

// One wait of the main loop: the main thread sleeps, then handles what has come in, unless a
// termination signal has come meanwhile: then nothing that waits runs any more.
void Wait(App& app) {
    rt::SleepSeconds(kWaitSeconds);
    if (!rt::TerminationRequested()) app.ProcessEvents(kWaitEventBudgetMs);
}

}  // namespace

App::App(int buildStage) : rt::Application(buildStage) {}

App& App::Current() {
    auto* app = dynamic_cast<App*>(rt::Application::Current());
    if (!app) throw rt::NilObjectException("No application object");
    return *app;
}

int64_t App::Event_Run(const std::vector<std::string>&) {
    auto device = XRiteDevice::Create<eXactDevice>();
    try {
        RunMainLoop(*device);
        // However the loop ended, what is left to send or print on the way out waits for its
        // reader only so long.
        rt::LimitOutputWait(rt::kWayOutWait);
        Shutdown(*device);
    } catch (...) {
        rt::LimitOutputWait(rt::kWayOutWait);
        // Reported first; releasing the device then disconnects the instrument quietly.
        Event_UnhandledException(rt::ToRuntimeException(std::current_exception()));
        device.reset();
        return 1;
    }
    // Whatever the device object still reports on its way out comes before the last line.
    device.reset();
    rt::StdOutLine("SenvolaEXactHelper Process terminating");
    return 0;
}

void App::RunMainLoop(XRiteDevice& device) {
    while (!QuitApp) {
        // A termination signal ends the helper as "Quit" and a main application that went away
        // do, through the shutdown: the mode stopped, the instrument disconnected, the last line.
        // The messages still waiting are dropped.
        if (rt::TerminationRequested()) {
            QuitApp = true;
            break;
        }
        device.CheckStatus();
        if (device.Connected(false)) {
            Wait(*this);
        } else {
            // The waits left of the pass would only hold up the end that a signal asked for.
            for (int i = 0; i < kWaitsWhileNotConnected && !rt::TerminationRequested(); ++i) {
                Wait(*this);
                rt::YieldThread();
            }
        }
        rt::YieldThread();
    }
}

void App::Shutdown(XRiteDevice& device) {
    const auto mode = device.CurrentMode();
    if (XRiteDevice::IsScanMode(mode)) {
        device.ScanAbort();
    } else if (XRiteDevice::IsSpotMode(mode)) {
        device.SpotStop();
    }
    device.Disconnect(false);
}

bool App::Event_UnhandledException(const rt::RuntimeException& error) {
    rt::StdOutLine(UnhandledErrorLine(error));
    return false;
}

std::string UnhandledErrorLine(const rt::RuntimeException& error) {
    std::vector<std::string> parts{error.Message, "Stack:"};
    parts.insert(parts.end(), error.Stack.begin(), error.Stack.end());
    return "DeviceError " + std::to_string(error.ErrorNumber) + " " + rt::Join(parts, "|");
}

}  // namespace exact
