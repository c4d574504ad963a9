#include "barcode_helper/App.h"

#include <hidapi.h>

#include <exception>

#include "barcode_helper/ReaderLoop.h"
#include "runtime/StdIO.h"
#include "runtime/SystemLog.h"
#include "runtime/Text.h"

namespace barcode {

namespace {

constexpr double kPassPauseSeconds = 0.5;
constexpr double kInputPauseSeconds = 0.2;
constexpr int64_t kStatusHidNotStarted = -1;
constexpr int64_t kStatusFailed = 1;

}  // namespace

App::App() : rt::Application(SENVOLA_BUILD_STAGE), mSignals([this] { EndSoon(); }) {}

void App::EndSoon() {
    quitapp = true;
    rt::LimitOutputWait(rt::kWayOutWait);
}

int64_t App::Event_Run(const std::vector<std::string>&) {
    if (hid_init() != 0) {
        rt::StdOutLine("Error Failed to initialize HIDAPI");
        return kStatusHidNotStarted;
    }
    rt::StdinReader input(
        kMaxLineBytes, [this] { return quitapp.load(); },
        [this](const std::string& line) { InputThreadHandler(line); }, [this] { EndOfInput(); });
    input.Start();

    int64_t status = 0;
    ReaderLoop reader;
    try {
        do {
            reader.Pass();
            rt::SleepSeconds(kPassPauseSeconds);
            rt::YieldThread();
        } while (!quitapp);
    } catch (...) {
        // Nothing in the program handles such an error; end in order rather than leave the
        // reader open and the HID library running.
        rt::DebugLog("VX2DBarcodeHelper: " + rt::ToRuntimeException(std::current_exception()).Message);
        status = kStatusFailed;
        // The program is ending: stopping the input thread must not count as a quit asked for.
        quitapp = true;
    }
    // However the loop ended, what is left to print waits for its reader only so long.
    rt::LimitOutputWait(rt::kWayOutWait);
    reader.Release();
    if (hid_exit() != 0) {
        rt::StdOutLine("Error Failed to shutdown HID API");
    }
    return status;
}

// A main application that has gone away can no longer send "Quit"; the end of its pipe stands in
// for it, so that the reader is not held by a helper nobody listens to.
void App::EndOfInput() {
    if (!quitapp.exchange(true)) rt::SystemLog(rt::LogLevel::Notice, "VX2D quitting");
    EndSoon();
}

void App::InputThreadHandler(const std::string& line) {
    std::string command = rt::Trim(line);
    if (rt::TextEquals(command, kQuit)) {
        rt::SystemLog(rt::LogLevel::Notice, "VX2D quitting");
        EndSoon();
    } else if (!command.empty()) {
        rt::SystemLog(rt::LogLevel::Warning, "VX2D unknown command: " + command);
    }
    rt::SleepSeconds(kInputPauseSeconds);
    rt::YieldThread();
}

}  // namespace barcode
