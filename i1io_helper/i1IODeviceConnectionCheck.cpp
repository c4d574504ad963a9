// The connection check: a 2 s timer, started when an i1iO is connected and stopped when the device
// is closed, that asks the instrument library for the connection status; calibrations, spot setups,
// chart scans and patch lists switch it off while they run and on again after.

#include <memory>

#include "i1io_helper/i1IODevice.h"
#include "runtime/TerminationRequest.h"

namespace i1io {

namespace {

constexpr int kConnectionCheckPeriodMs = 2000;

}  // namespace

rt::Timer& i1IODevice::ConnectionCheckTimer() {
    if (!mConnectionCheckTimer) {
        std::weak_ptr<i1IODevice> weak = weak_from_this();
        mConnectionCheckTimer = std::make_unique<rt::Timer>(
            [weak] {
                if (auto device = weak.lock()) device->ConnectionCheckHandler();
            },
            kConnectionCheckPeriodMs);
    }
    return *mConnectionCheckTimer;
}

void i1IODevice::ConnectionCheckHandler() {
    // Without a device handle there is nothing to ask about, and after a termination signal
    // nobody to tell.
    if (!HandleIsSet() || rt::TerminationRequested()) return;
    const I1ConnectionStatus status = ConnectionStatus();
    if (status == 5 || status == 4) {
        Announce(ClassEvent::IODeparture);
    } else if (status == 13 || status == 12 || status == 1) {
        Announce(ClassEvent::ProDeparture);
    }
}

void i1IODevice::ConnectionCheckOff() { ConnectionCheckTimer().SetMode(rt::Timer::Mode::Off); }

void i1IODevice::ConnectionCheckOn() { ConnectionCheckTimer().SetMode(rt::Timer::Mode::Multiple); }

}  // namespace i1io
