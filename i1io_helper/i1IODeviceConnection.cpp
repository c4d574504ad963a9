// Construction and destruction, the library reset, the error check and its report, option reads,
// the device list, the connection status, opening and closing the instrument, the process-wide
// connected device (CurrentDevice), serial numbers and library versions.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i1io_helper/App.h"
#include "i1io_helper/I1Library.h"
#include "i1io_helper/i1IODevice.h"
#include "runtime/Errors.h"

namespace i1io {

namespace {

constexpr i1IODevice::I1ConnectionStatus kReadyAsI1IO = 5;
constexpr i1IODevice::I1ConnectionStatus kReadyAsI1Pro = 1;
constexpr i1IODevice::I1ConnectionStatus kConnectedAsI1IO = 15;
constexpr i1IODevice::I1ConnectionStatus kConnectedAsI1Pro = 3;

// The two-call text read: the size first, then a buffer of exactly that size. The text runs to
// its first NUL byte, and never past the size the library reported.
template <typename Read, typename Check>
std::string ReadLibraryText(Read read, Check check) {
    uint32_t size = 0;
    if (!check(read(nullptr, &size))) return {};
    if (size == 0) return {};
    std::string buffer(size, '\0');
    uint32_t filled = size;
    if (!check(read(buffer.data(), &filled))) return {};
    const size_t end = buffer.find('\0');
    if (end != std::string::npos) buffer.resize(end);
    return buffer;
}

std::weak_ptr<i1IODevice>& CurrentDeviceReference() {
    static std::weak_ptr<i1IODevice> reference;
    return reference;
}

}  // namespace

i1IODevice::i1IODevice(bool tryI1IO) : mTryI1IO(tryI1IO) {}

std::shared_ptr<i1IODevice> i1IODevice::Create(bool tryI1IO) {
    std::shared_ptr<i1IODevice> device(new i1IODevice(tryI1IO));
    device->Constructor();
    return device;
}

void i1IODevice::Constructor() {
    bool ok = ResetLibrary();
    if (!ok) SystemLog("Error resetting library");
    // Both modes need the table extensions registered, also for an i1Pro on its own.
    if (ok) ok = RegisterTableExtensions();
    if (!ok) {
        SystemLog("Error registering table extensions, quitting");
        App::Instance().QuitWithFailure();
    }
    if (!CheckError(I1_PRO(I1_RegisterDeviceEventHandler)(&i1IODevice::DeviceEventCallback, nullptr))) {
        SystemLog("i1IOHelper Error registering Event callback");
        return;
    }
    SystemLog("i1IOHelper' registered Event callback");
    MacEventCallbackTimer().SetMode(rt::Timer::Mode::Multiple);
    SystemLog("i1IOHelper' started Mac callback timer");
    IPC();
    std::weak_ptr<i1IODevice> weak = weak_from_this();
    rt::EventLoop::Main().CallLater([weak] {
        if (auto device = weak.lock()) device->RaiseOpen();
    });
}

i1IODevice::~i1IODevice() {
    try {
        if (mConnectionCheckTimer) mConnectionCheckTimer->SetMode(rt::Timer::Mode::Off);
        // The result is not looked at: the helper is ending and has nobody left to tell.
        if (HandleIsSet() && !mHandleClosed) I1_PRO(I1_CloseDevice)(*mHandle);
        ResetLibrary();
        MacEventCallbackTimer().SetMode(rt::Timer::Mode::Off);
    } catch (...) {
        // A destructor reaches nobody with its errors.
    }
}

bool i1IODevice::CheckError(ResultType code) {
    if (code == 0) return true;
    // A failure while the report itself is being built stays silent: one report per failed call.
    if (mReadingLastError) return false;
    Announce(ClassEvent::Error);
    WriteError("");
    return false;
}

bool i1IODevice::ResetLibrary() { return SetGlobalOption("Reset", "All"); }

bool i1IODevice::SetGlobalOption(const std::string& key, const std::string& value) {
    return CheckError(I1_PRO(I1_SetGlobalOption)(key.c_str(), value.c_str()));
}

bool i1IODevice::RegisterTableExtensions() { return CheckError(I1_IO(I1_RegisterTableExtensions)()); }

std::string i1IODevice::GetGlobalOption(const std::string& key) {
    return ReadLibraryText(
        [&key](char* buffer, uint32_t* size) {
            return I1_PRO(I1_GetGlobalOption)(key.c_str(), buffer, size);
        },
        [this](ResultType code) { return CheckError(code); });
}

i1IODevice::DeviceHandle i1IODevice::ResolveHandle(DeviceHandle handle) const {
    if (handle != nullptr) return handle;
    if (!mHandle) throw rt::NilObjectException("No device is open");
    return *mHandle;
}

std::string i1IODevice::GetOption(DeviceHandle handle, const std::string& key) {
    const DeviceHandle device = ResolveHandle(handle);
    return ReadLibraryText(
        [device, &key](char* buffer, uint32_t* size) {
            return I1_PRO(I1_GetOption)(device, key.c_str(), buffer, size);
        },
        [this](ResultType code) { return CheckError(code); });
}

std::string i1IODevice::LastError() { return GetGlobalOption("LastError"); }

std::string i1IODevice::LastErrorString() { return GetGlobalOption("LastErrorText"); }

std::string i1IODevice::iOSDKVersion() { return GetGlobalOption("I1T_SDKVersion"); }

std::string i1IODevice::iOProSDKVersion() { return GetGlobalOption("SDKVersion"); }

std::string i1IODevice::MeasurementMode() { return GetOption(nullptr, "MeasurementMode"); }

std::string i1IODevice::i1IOSerialNumber(DeviceHandle handle) {
    return GetOption(handle, "I1T_SerialNumber");
}

std::string i1IODevice::i1ProSerialNumber(DeviceHandle handle) { return GetOption(handle, "SerialNumber"); }

std::string i1IODevice::SerialNumber() {
    std::string text = i1ProSerialNumber();
    if (isI1IO() || TryI1IO()) text += "-" + i1IOSerialNumber();
    return text;
}

std::string i1IODevice::SDKVersion() {
    std::string text = iOProSDKVersion();
    if (isI1IO() || TryI1IO()) text += "-" + iOSDKVersion();
    return text;
}

std::vector<i1IODevice::DeviceHandle> i1IODevice::DeviceHandles() {
    // A list once read stays for the object's life; an empty one is asked for again.
    if (!mHandles.empty()) return mHandles;
    std::vector<DeviceHandle> list;
    DeviceHandle* devices = nullptr;
    uint32_t count = 0;
    if (CheckError(I1_PRO(I1_GetDevices)(&devices, &count)) && devices != nullptr) {
        // The array stays the library's; the handles are copied out of it.
        list.assign(devices, devices + count);
    }
    mHandles = list;
    return list;
}

uint64_t i1IODevice::DeviceCount() { return DeviceHandles().size(); }

i1IODevice::I1ConnectionStatus i1IODevice::ConnectionStatus(DeviceHandle handle) {
    return static_cast<I1ConnectionStatus>(I1_PRO(I1_GetConnectionStatus)(ResolveHandle(handle)));
}

bool i1IODevice::isConnected() {
    bool result = false;
    if (HandleIsSet()) result = ConnectionStatus() == (isI1IO() ? kConnectedAsI1IO : kConnectedAsI1Pro);
    if (mIsConnected && !result) WriteToSocket({"DeviceDisconnected"});
    mIsConnected = result;
    SystemLog(std::string("i1IOHelper Device connection ") + (result ? "True" : "False"));
    return result;
}

bool i1IODevice::Connect(uint64_t index, std::string_view given) {
    SystemLog("i1IOHelper starting connection attempt");
    mSupportedModes.clear();
    mIlluminationModes.clear();
    topLeftPoint(invalidPoint());
    bottomLeftPoint(invalidPoint());
    bottomRightPoint(invalidPoint());
    SystemLog("i1IOHelper getting device handles");
    const std::vector<DeviceHandle> list = DeviceHandles();
    SystemLog("i1IOHelper testing connection status");
    if (index >= list.size()) {
        throw rt::OutOfBoundsException("No device at index " +
                                       (given.empty() ? std::to_string(index) : std::string(given)));
    }
    const DeviceHandle device = list[index];
    const I1ConnectionStatus status = ConnectionStatus(device);
    const bool asI1IO = TryI1IO();
    SystemLog(asI1IO ? "i1IOHelper trying as i1IO" : "i1IOHelper trying as i1Pro");
    if (status != (asI1IO ? kReadyAsI1IO : kReadyAsI1Pro)) {
        SystemLog("i1IOHelper wrong connection status " + std::to_string(status));
        WriteToSocket({"Connect", std::to_string(status)});
        App::Instance().QuitWithFailure();
        return false;
    }
    SystemLog("i1IOHelper opening device");
    const ResultType opened = I1_PRO(I1_OpenDevice)(device);
    SystemLog("i1IOHelper opened device");
    if (!CheckError(opened)) {
        SystemLog("i1IOHelper failed");
        mTryI1IO = false;
        misI1IO = false;
        CurrentDevice(nullptr);
        return false;
    }
    SystemLog("i1IOHelper succesful");
    mHandle = device;
    mHandleClosed = false;
    if (asI1IO) {
        misI1IO = true;
        CurrentDevice(shared_from_this());
        ConnectionCheckTimer().SetMode(rt::Timer::Mode::Multiple);
    } else {
        mTryI1IO = false;
        misI1IO = false;
        CurrentDevice(shared_from_this());
    }
    return true;
}

std::shared_ptr<i1IODevice> i1IODevice::CurrentDevice() { return CurrentDeviceReference().lock(); }

void i1IODevice::CurrentDevice(const std::shared_ptr<i1IODevice>& device) {
    CurrentDeviceReference() = device;
}

void i1IODevice::Close() {
    Announce(ClassEvent::Closing);
    ConnectionCheckTimer().SetMode(rt::Timer::Mode::Off);
    if (HandleIsSet()) {
        // After one close (and the library reset behind it) the handle is no longer the
        // library's: later closes keep their prints and reset, but never hand it back.
        if (std::exchange(mHandleClosed, true) || CheckError(I1_PRO(I1_CloseDevice)(*mHandle))) {
            SystemLog("i1IO closed");
        } else {
            SystemLog("Error closing device");
        }
    }
    SystemLog(ResetLibrary() ? "library reset" : "Error resetting i1IO library");
}

}  // namespace i1io
