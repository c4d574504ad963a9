#include "exact_helper/XRiteDevice.h"

#include "exact_helper/App.h"

namespace exact {

XRiteDevice::XRiteDevice() = default;

XRiteDevice::~XRiteDevice() {
    // The helper is ending: a calibration run still under way ends with it, unreported. The
    // connection test below finds the instrument gone after the way out's own disconnect, which
    // is no loss under the run.
    mIsCalibrating = false;
    // A destructor never passes an error on: a missing library or a failing call is dropped.
    try {
        if (Connected(false)) Disconnect(false);
    } catch (...) {
    }
}

void XRiteDevice::Constructor() {
    mExpectedMeasurements = {"M0", "M2", "M3"};
    rt::EventLoop::Main().CallLater([weak = WeakSelf()] {
        if (auto self = weak.lock()) self->RaiseOpen();
    });
}

void XRiteDevice::RaiseOpen() {
    Event_Open();
    Socket().Connect();
}

}  // namespace exact
