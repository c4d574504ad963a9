// Device options of the instrument and the table: text keys and values on the open device, read
// and written at once (nothing is cached but the illumination modes), and the stored settings.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "i1io_helper/I1Library.h"
#include "i1io_helper/i1IODevice.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

constexpr const char* kModesKey = "AvailableMeasurementModes";

// Firmware numbers hold the major version in the high byte: 515 reads "2.03".
std::string FirmwareVersionText(int64_t version) {
    const auto major = static_cast<int64_t>(std::trunc(static_cast<double>(version) / 256.0));
    const int64_t minor = version % 256;
    std::string minorText = std::to_string(std::llabs(minor));
    if (minorText.size() < 2) minorText = "0" + minorText;
    return std::to_string(major) + "." + (minor < 0 ? "-" : "") + minorText;
}

}  // namespace

bool i1IODevice::SetOption(DeviceHandle handle, const std::string& key, const std::string& value) {
    const DeviceHandle device = ResolveHandle(handle);
    return CheckError(I1_PRO(I1_SetOption)(device, key.c_str(), value.c_str()));
}

bool i1IODevice::BoolOption(DeviceHandle handle, const std::string& key) {
    return GetOption(handle, key) == "1";
}

// An option text whose number lies beyond the type is no value the device can hold: it reads as
// a failed read does, 0.
int64_t i1IODevice::IntegerOption(DeviceHandle handle, const std::string& key) {
    return rt::TextToInt64(GetOption(handle, key)).value_or(0);
}

double i1IODevice::DoubleOption(DeviceHandle handle, const std::string& key) {
    return rt::TextToDouble(GetOption(handle, key)).value_or(0.0);
}

std::string i1IODevice::FirmwareVersion(DeviceHandle handle) {
    if (handle == nullptr) {
        if (HandleIsSet()) {
            handle = *mHandle;
        } else {
            const std::vector<DeviceHandle> list = DeviceHandles();
            if (list.empty()) throw rt::OutOfBoundsException("No device to ask for its firmware");
            handle = list.front();
        }
    }
    return FirmwareVersionText(IntegerOption(handle, "I1T_FirmwareVersion"));
}

bool i1IODevice::HoldPosition(DeviceHandle handle) { return BoolOption(handle, "I1T_HoldPosition"); }

void i1IODevice::HoldPosition(DeviceHandle handle, bool value) {
    SetOption(handle, "I1T_HoldPosition", i1Bool(value));
}

bool i1IODevice::EnableElectrostaticFoil(DeviceHandle handle) {
    return BoolOption(handle, "I1T_EnableElectrostaticFoil");
}

void i1IODevice::EnableElectrostaticFoil(DeviceHandle handle, bool value) {
    SetOption(handle, "I1T_EnableElectrostaticFoil", i1Bool(value));
}

bool i1IODevice::EnableElectrostaticFoilButton(DeviceHandle handle) {
    return BoolOption(handle, "I1T_EnableElectrostaticFoilButton");
}

void i1IODevice::EnableElectrostaticFoilButton(DeviceHandle handle, bool value) {
    SetOption(handle, "I1T_EnableElectrostaticFoilButton", i1Bool(value));
}

bool i1IODevice::UseVisorCoordinates(DeviceHandle handle) {
    return BoolOption(handle, "I1T_IsVisorCoordinate");
}

void i1IODevice::UseVisorCoordinates(DeviceHandle handle, bool value) {
    SetOption(handle, "I1T_IsVisorCoordinate", i1Bool(value));
}

// The table library spells this one key with a blank where the others have an underscore.
int64_t i1IODevice::MoveSpeed(DeviceHandle handle) { return IntegerOption(handle, "I1T MoveSpeed"); }

void i1IODevice::MoveSpeed(DeviceHandle handle, int64_t value) {
    SetOption(handle, "I1T MoveSpeed", std::to_string(value));
}

std::string i1IODevice::DevicePath(DeviceHandle handle) { return GetOption(handle, "I1T_DevicePath"); }

int64_t i1IODevice::ScanSpeed(DeviceHandle handle) { return IntegerOption(handle, "I1T_ScanSpeed"); }

void i1IODevice::ScanSpeed(DeviceHandle handle, int64_t value) {
    SetOption(handle, "I1T_ScanSpeed", std::to_string(value));
}

double i1IODevice::PatchLength(DeviceHandle handle) { return DoubleOption(handle, "I1T_PatchLength"); }

void i1IODevice::PatchLength(DeviceHandle handle, double value) {
    SetOption(handle, "I1T_PatchLength", rt::DoubleToText(value));
}

int64_t i1IODevice::SuggestedMinimumScanSpeed(DeviceHandle handle) {
    return IntegerOption(handle, "I1T_SuggestedMinScanSpeed");
}

int64_t i1IODevice::SuggestedMaximumScanSpeed(DeviceHandle handle) {
    return IntegerOption(handle, "I1T_SuggestedMaxScanSpeed");
}

double i1IODevice::GapSize(DeviceHandle handle) { return DoubleOption(handle, "I1T_ScanChartGapSize"); }

void i1IODevice::GapSize(DeviceHandle handle, double value) {
    SetOption(handle, "I1T_ScanChartGapSize", rt::DoubleToText(value));
}

std::vector<std::string> i1IODevice::SupportedModes() {
    return rt::Split(GetOption(nullptr, kModesKey), ";");
}

std::vector<std::string> i1IODevice::IlluminationModes() {
    // Kept until the next Connect; an empty answer is asked for again.
    if (mIlluminationModes.empty()) mIlluminationModes = rt::Split(GetOption(nullptr, kModesKey), ";");
    return mIlluminationModes;
}

bool i1IODevice::has3Positions() const {
    return !invalidPoint(mtopLeftPoint) && !invalidPoint(mbottomLeftPoint) &&
           !invalidPoint(mbottomRightPoint);
}

}  // namespace i1io
