// Calibration of the instrument, the calibration test and the check that spot and patch-list
// measurements run before they measure.

#include <optional>
#include <string>

#include "i1io_helper/I1Library.h"
#include "i1io_helper/i1IODevice.h"
#include "runtime/Errors.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

// Where the head waits after a calibration so that the next measurement needs no prescan.
const i1IODevice::PointXY kNoPrescanPosition{110.2f, 120.0f};

// Seconds left before the calibration expires that still count as calibrated.
constexpr double kCalibrationThreshold = 600;

}  // namespace

bool i1IODevice::calibrate(bool flag) {
    if (!isConnected()) return false;
    ConnectionCheckOff();
    WriteToSocket({"CalibrationStart"});
    HoldPosition(nullptr, true);
    if (SetOption(nullptr, "PrecisionCalibration", "1")) {
        WritetoLog("Enabled precision calibration");
    } else {
        WritetoLog("Precsision calibration enable failed");
    }
    // A calibration that cannot be called fails as a refused one does, its report naming the
    // missing function.
    std::optional<ResultType> result;
    try {
        result = I1_PRO(I1_Calibrate)(ResolveHandle(nullptr));
    } catch (const rt::FunctionNotFoundException& error) {
        WriteError(error.Message);
    }
    if (result) SystemLog("Calibration result: " + std::to_string(*result));
    if (!result || !CheckError(*result)) {
        HoldPosition(nullptr, false);
        WriteToSocket({"CalibrationFailed"});
        ConnectionCheckOn();
        return false;
    }
    // After a termination signal no measurement follows for the head to wait for there.
    if (!flag && !rt::TerminationRequested()) {
        SystemLog("Setting no-prescan position");
        SetPosition(kNoPrescanPosition);
    }
    HoldPosition(nullptr, false);
    ConnectionCheckOn();
    return true;
}

bool i1IODevice::isCalibrated() {
    if (!isConnected()) return false;
    const std::string timeLeft = GetOption(nullptr, "TimeUntilCalibrationExpire");
    WriteToSocket({"CalibrationExpires", timeLeft});
    // A time beyond the double range is no time the instrument meant: calibrate, as for none.
    return rt::TextToDouble(timeLeft).value_or(0.0) > kCalibrationThreshold;
}

bool i1IODevice::CheckCalibration(bool first, bool second) {
    if (CalibrationHolds(first, second)) return true;
    WriteToSocket({"ScanComplete", "False", "False"});
    return false;
}

bool i1IODevice::CalibrationHolds(bool first, bool second) {
    const bool force = second ? false : AutoCalibrate();
    // Always asked, so the main application hears "CalibrationExpires" whenever a device is there.
    const bool calibrated = isCalibrated();
    if (!calibrated || force) {
        SystemLog("i1IOHelper Device is uncalibrated");
        if (calibrate(true)) {
            SystemLog("i1IOHelper calibrated successfully");
            return true;
        }
        SystemLog("i1IOHelper calibration failed");
        return false;
    }
    SystemLog("i1IOHelper Device is calibrated");
    if (first) {
        SystemLog("Setting no-prescan position");
        SetPosition(kNoPrescanPosition);
    }
    return true;
}

}  // namespace i1io
