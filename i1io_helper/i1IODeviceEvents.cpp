// Device events: the instrument library reports them through a callback on any of its threads;
// the callback only prints and queues, and a 50 ms timer on the main thread turns the queue into
// messages, oldest first.

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "i1io_helper/i1IODevice.h"
#include "runtime/Application.h"
#include "runtime/TerminationRequest.h"

namespace i1io {

namespace {

constexpr int kDrainPeriodMs = 50;

constexpr i1IODevice::DeviceEvent kEndOfTick = 0;
constexpr i1IODevice::DeviceEvent kPosition = 1;
constexpr i1IODevice::DeviceEvent kScanReady = 2;
constexpr i1IODevice::DeviceEvent kLampRestore = 3;
constexpr i1IODevice::DeviceEvent kProArrival = 0x11;
constexpr i1IODevice::DeviceEvent kProDeparture = 0x12;
constexpr i1IODevice::DeviceEvent kIOArrival = 0x1011;
constexpr i1IODevice::DeviceEvent kIODeparture = 0x1012;

// The one queue between the library's threads and the main thread. The lock is held only to
// append or to take one event, never while an event is handled.
class EventQueue {
  public:
    void Append(i1IODevice::DeviceEvent event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    std::optional<i1IODevice::DeviceEvent> TakeOldest() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (events_.empty()) return std::nullopt;
        const i1IODevice::DeviceEvent event = events_.front();
        events_.pop_front();
        return event;
    }

  private:
    std::mutex mutex_;
    std::deque<i1IODevice::DeviceEvent> events_;
};

EventQueue& LastEventCallback() {
    // Never destroyed: the library may still call back from its own thread while the process ends.
    static EventQueue* queue = new EventQueue;
    return *queue;
}

}  // namespace

void i1IODevice::DeviceEventCallback(DeviceHandle, DeviceEvent event, void*) {
    try {
        SystemLog("*** Event Callback: " + std::to_string(event));
        LastEventCallback().Append(event);
    } catch (...) {
        // Nothing may escape into the library's thread; an event that cannot be queued is lost.
    }
}

rt::Timer& i1IODevice::MacEventCallbackTimer() {
    // Lives as long as the process, like the callback registered with the library.
    static rt::Timer* timer = new rt::Timer(&i1IODevice::CalbackTimerHandler, kDrainPeriodMs);
    return *timer;
}

void i1IODevice::CalbackTimerHandler() {
    // Until a device has been connected the events wait, in order, for the first tick after it.
    // Once a termination signal has come they are not handled: the helper is ending, and event 1
    // would read the table's position.
    std::shared_ptr<i1IODevice> device = CurrentDevice();
    if (!device || rt::TerminationRequested()) return;
    while (std::optional<DeviceEvent> event = LastEventCallback().TakeOldest()) {
        if (*event == kEndOfTick) return;  // the events behind it wait for the next tick
        device->HandleDeviceEvent(*event);
        rt::EventLoop::Main().ProcessEvents(10);
        rt::YieldThread();
    }
}

void i1IODevice::HandleDeviceEvent(DeviceEvent event) {
    switch (event) {
        case kIOArrival:
            RaiseIOArrival();
            break;
        case kIODeparture:
            SystemLog("*** Event Callback Will Raise IODeparture");
            RaiseIODeparture();
            break;
        case kProArrival:
            RaiseProArrival();
            break;
        case kProDeparture:
            SystemLog("*** Event Callback Will Raise ProDeparture");
            RaiseProDeparture();
            break;
        case kLampRestore:
            RaiseLampRestore();
            break;
        case kScanReady:
            RaiseScanReady();
            break;
        case kPosition:
            SendPosition(GetPosition());
            break;
        default:
            break;  // codes the helper does not know are dropped
    }
}

void i1IODevice::RaiseOpen() { Announce(ClassEvent::Open); }

void i1IODevice::RaiseIOArrival() { WriteToSocket({"IOArrival"}); }

void i1IODevice::RaiseIODeparture() { WriteToSocket({"IODeparture"}); }

void i1IODevice::RaiseProArrival() { WriteToSocket({"ProArrival"}); }

void i1IODevice::RaiseProDeparture() { WriteToSocket({"ProDeparture"}); }

void i1IODevice::RaiseButtonPressed() { WriteToSocket({"ButtonPressed"}); }

void i1IODevice::RaiseLampRestore() { WriteToSocket({"LampRestore"}); }

void i1IODevice::RaiseScanReady() { WriteToSocket({"ScanReady"}); }

void i1IODevice::RaiseCancelScan() { Announce(ClassEvent::CancelScan); }

}  // namespace i1io
