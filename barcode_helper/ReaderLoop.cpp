#include "barcode_helper/ReaderLoop.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "barcode_helper/InputReport.h"
#include "barcode_helper/WideText.h"
#include "runtime/StdIO.h"
#include "runtime/SystemLog.h"

namespace barcode {

namespace {

constexpr unsigned short kReaderVendor = 0x1EAB;
constexpr unsigned short kReaderProduct = 0x9310;
constexpr size_t kReportSize = 100;
constexpr int kReadTimeoutMs = 1000;

struct DeviceListDeleter {
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using DeviceList = std::unique_ptr<hid_device_info, DeviceListDeleter>;

}  // namespace

void ReaderLoop::Pass() {
    // Released when the pass ends, after the open by path has used the first entry.
    DeviceList listed(hid_enumerate(kReaderVendor, kReaderProduct));
    if (!listed) {
        if (connected_ || opened_) {
            rt::StdOutLine("Disconnected");
            Release();
        }
        return;
    }
    if (!opened_) {
        OpenByNumbers();
    }
    if (connected_) {
        ReadReport();
    } else {
        OpenByPath(listed->path);
    }
}

void ReaderLoop::Release() noexcept {
    if (device_) {
        hid_close(device_);
        device_ = nullptr;
    }
    opened_ = false;
    connected_ = false;
}

void ReaderLoop::OpenByNumbers() {
    opened_ = true;
    // No serial number: whichever matching reader is plugged in will do.
    device_ = hid_open(kReaderVendor, kReaderProduct, nullptr);
    if (device_) {
        rt::StdOutLine("Connected");
        connected_ = true;
    }
}

void ReaderLoop::OpenByPath(const char* path) {
    device_ = hid_open_path(path);
    if (device_) {
        rt::StdOutLine("Connected");
        connected_ = true;
    } else {
        rt::SystemLog(rt::LogLevel::Error, Utf8FromWide(hid_error(nullptr)));
    }
}

void ReaderLoop::ReadReport() {
    unsigned char report[kReportSize];
    int received = hid_read_timeout(device_, report, sizeof report, kReadTimeoutMs);
    if (received < 0) {
        // hidapi answers -1 for a reader that vanished or died. Its handle will never deliver
        // again, even if the reader comes back before the next listing, so start afresh.
        rt::StdOutLine("Disconnected");
        Release();
        return;
    }
    if (received == 0) {
        return;
    }
    size_t length = std::min(static_cast<size_t>(received), sizeof report);
    rt::StdOutLine("Data " + std::string(ReportText(std::span(report, length))));
}

}  // namespace barcode
