// Connection to the instrument, the error report, the facts kept about the instrument and the
// reconnect timer.

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "exact_helper/App.h"
#include "exact_helper/EXactLibrary.h"
#include "exact_helper/ReconnectPeriod.h"
#include "exact_helper/XRiteDevice.h"
#include "runtime/Text.h"

namespace exact {

int ReconnectPeriodMs(const char* setting) {
    if (setting == nullptr) return kReconnectPeriodMs;
    const char* end = setting + std::strlen(setting);
    int period = 0;
    // from_chars takes a sign, so a leading '-' is refused by the range below.
    const auto [stop, error] = std::from_chars(setting, end, period);
    if (error != std::errc{} || stop != end) return kReconnectPeriodMs;
    return period > 0 && period < kReconnectPeriodMs ? period : kReconnectPeriodMs;
}

bool XRiteDevice::Connect(bool) {
    UseAutoScan = false;
    const bool connected = EXACT_CALL(Connect);
    if (!connected) WriteError();
    return connected;
}

bool XRiteDevice::Connected(bool quit) {
    if (EXACT_CALL(IsConnected)) {
        mDeviceConnected = true;
        return true;
    }
    WriteError();
    const bool lost = mDeviceConnected;
    mDeviceConnected = false;
    std::exception_ptr reportFailed;
    if (lost) {
        NoteInstrumentGone();
        WriteToMain({"DeviceConnected", "False"});
        // A calibration run does not outlive the instrument, which may come back with a progress
        // of 0 that would pass for the end of a step it never finished: the run ends here, as a
        // failed step ends.
        if (IsCalibrating()) reportFailed = EndUnfinishedCalibration();
    }
    if (quit) {
        WriteToMain({"Quit"});
        App::Current().QuitApp = true;
    }
    // Raised only now, so that a query that quits ends the helper also when the report failed.
    if (reportFailed) std::rethrow_exception(reportFailed);
    return false;
}

bool XRiteDevice::Disconnect(bool quiet) {
    const bool closed = EXACT_CALL(Disconnect);
    if (closed) NoteInstrumentGone();
    if (!closed && !quiet) WriteError();
    return closed;
}

void XRiteDevice::WriteError() {
    const int64_t code = LastErrorCode();
    if (code == 0 || code == LastReportedErrorCode) return;
    const std::string text = LastErrorString();
    WriteToMain({"DeviceError", std::to_string(code), text});
    LastReportedErrorCode = code;
}

int64_t XRiteDevice::LastErrorCode() { return EXACT_CALL(GetLastErrorCode); }

std::string XRiteDevice::LastErrorString() { return CopyText(EXACT_CALL(GetLastErrorString)); }

std::string XRiteDevice::GetInterfaceVersion() { return CopyText(EXACT_CALL(GetInterfaceVersion)); }

std::string XRiteDevice::ExecuteCommand(const std::string& command) {
    if (!Connected(false)) return {};
    return CopyText(EXACT_CALL(Execute, command.c_str()));
}

double XRiteDevice::InterfaceVersion() {
    if (mInterfaceVersion == 0.0) {
        const std::string version = GetInterfaceVersion();
        // Libraries from before the version query answer with nothing: they are 1.1.
        mInterfaceVersion = version.empty() ? 1.1 : rt::TextToDouble(version).value_or(0.0);
    }
    return mInterfaceVersion;
}

std::string XRiteDevice::SerialNumber() {
    if (mSerialNumber.empty()) mSerialNumber = CopyText(EXACT_CALL(GetSerialNum));
    return mSerialNumber;
}

std::string XRiteDevice::AvailableSettings() {
    std::string settings;
    if (Connected(false)) settings = CopyText(EXACT_CALL(GetAvailableSettings));
    if (settings == mAvailableSettings) return {};
    mAvailableSettings = settings;
    return settings;
}

bool XRiteDevice::ScanSupport() {
    mScanIsSupported = EXACT_CALL(ScanIsSupported);
    return mScanIsSupported;
}

rt::Timer& XRiteDevice::RepeatTimer() {
    if (!mRepeatTimer) {
        mRepeatTimer = std::make_unique<rt::Timer>(
            [weak = WeakSelf()] {
                if (auto self = weak.lock()) self->RepeatConnectionHandler();
            },
            ReconnectPeriodMs(std::getenv("SENVOLA_EXACT_REPEAT_MS")), rt::Timer::Mode::Off);
    }
    return *mRepeatTimer;
}

void XRiteDevice::RepeatConnectionHandler() {
    if (!Connected(false)) ProcessCommands("Connect " + std::string(BoolText(UseAutoScan)));
}

}  // namespace exact
