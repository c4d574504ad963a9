// A scripted stand-in for the hidraw build of hidapi. It carries the library's soname, so a program
// started with LD_LIBRARY_PATH naming its folder loads it in place of the real library.
//
// The script is a JSON file named by SENVOLA_SIM_SCENARIO:
//   {
//     "init": 0, "exit": 0,            results of hid_init and hid_exit (default 0)
//     "error": "text",                 what hid_error answers (default "Success")
//     "passes": [ { ... }, ... ]       one entry per hid_enumerate call; the last one repeats
//   }
// A pass:
//   "devices": ["/dev/hidraw3", ...]   paths listed for vendor 0x1EAB, product 0x9310 (default none)
//   "open": true                       hid_open of those numbers gives a device (default false)
//   "openPath": true                   hid_open_path of a listed path gives a device (default false)
//   "text": "abc"                      hid_read_timeout delivers the report 00 04 'a' 'b' 'c'
//   "bytes": [0, 4, 97]                hid_read_timeout delivers exactly these bytes
//   "readError": true                  hid_read_timeout answers -1
//   "readThrows": "text"               hid_read_timeout raises std::runtime_error(text), standing in
//                                      for any error that escapes the program's reader loop
//   (none of the three)                hid_read_timeout answers 0, as after a time-out
// Calls made before the first hid_enumerate use the first pass. Nothing waits: a time-out answers
// at once, so tests run at the speed of the program's own pauses.
//
// Every call is appended to the file named by SENVOLA_SIM_JOURNAL as one line
// "<milliseconds since load> <function> <arguments>".

#include <fcntl.h>
#include <hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct hid_device_ {
    int number;
};

namespace {

constexpr unsigned short kReaderVendor = 0x1EAB;
constexpr unsigned short kReaderProduct = 0x9310;

struct Pass {
    std::vector<std::string> devices;
    bool open = false;
    bool openPath = false;
    bool readError = false;
    std::string readThrows;
    std::vector<unsigned char> report;
};

// UTF-8 to the wide text hidapi hands out; the C library's converters depend on the locale.
std::wstring WideFromUtf8(const std::string& text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        wchar_t code = extra == 0 ? byte : byte & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        wide.push_back(code);
        i += extra + 1;
    }
    return wide;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "fake hidapi: %s\n", why.c_str());
    std::abort();
}

Pass ParsePass(const nlohmann::json& item) {
    Pass pass;
    pass.devices = item.value("devices", std::vector<std::string>{});
    pass.open = item.value("open", false);
    pass.openPath = item.value("openPath", false);
    pass.readError = item.value("readError", false);
    pass.readThrows = item.value("readThrows", std::string());
    if (item.contains("bytes")) {
        pass.report = item.at("bytes").get<std::vector<unsigned char>>();
    } else if (item.contains("text")) {
        auto text = item.at("text").get<std::string>();
        pass.report = {0, static_cast<unsigned char>(text.size() + 1)};
        pass.report.insert(pass.report.end(), text.begin(), text.end());
    }
    return pass;
}

class Fake {
  public:
    Fake() : start_(std::chrono::steady_clock::now()) {
        if (const char* journal = std::getenv("SENVOLA_SIM_JOURNAL")) {
            journal_ = ::open(journal, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        }
        if (const char* file = std::getenv("SENVOLA_SIM_SCENARIO")) {
            Load(file);
        }
        if (passes_.empty()) {
            passes_.emplace_back();
        }
    }

    void Journal(const std::string& call) {
        if (journal_ < 0) {
            return;
        }
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        std::string line = std::to_string(ms.count()) + " " + call + "\n";
        if (::write(journal_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            Fail("journal write failed");
        }
    }

    const Pass& Current() const {
        size_t index = enumerations_ == 0 ? 0 : enumerations_ - 1;
        return passes_[std::min(index, passes_.size() - 1)];
    }
    void NextPass() { ++enumerations_; }

    hid_device* NewDevice() {
        auto* device = new hid_device{++opened_};
        live_.insert(device);
        return device;
    }
    bool Live(hid_device* device) const { return live_.count(device) > 0; }
    void Close(hid_device* device) {
        live_.erase(device);
        delete device;
    }

    int initResult = 0;
    int exitResult = 0;
    std::wstring error = L"Success";
    std::mutex mutex;

  private:
    void Load(const char* file) {
        std::ifstream in(file);
        auto script = nlohmann::json::parse(in, nullptr, false);
        if (script.is_discarded() || !script.is_object()) {
            Fail(std::string("unreadable scenario ") + file);
        }
        try {
            initResult = script.value("init", 0);
            exitResult = script.value("exit", 0);
            error = WideFromUtf8(script.value("error", std::string("Success")));
            for (const auto& item : script.value("passes", nlohmann::json::array())) {
                passes_.push_back(ParsePass(item));
            }
        } catch (const nlohmann::json::exception& e) {
            Fail(std::string("bad scenario: ") + e.what());
        }
    }

    std::chrono::steady_clock::time_point start_;
    int journal_ = -1;
    std::vector<Pass> passes_;
    size_t enumerations_ = 0;
    int opened_ = 0;
    std::set<hid_device*> live_;
};

Fake& State() {
    static Fake fake;
    return fake;
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string Handle(hid_device* device) {
    return State().Live(device) ? std::to_string(device->number) : std::string("invalid");
}

bool Matches(unsigned short vendor, unsigned short product) {
    return (vendor == 0 || vendor == kReaderVendor) && (product == 0 || product == kReaderProduct);
}

// Functions the barcode helper has no use for: journalled, and failing as hidapi does.
int Unused(const char* name, hid_device* device) {
    std::lock_guard lock(State().mutex);
    State().Journal(std::string(name) + " " + Handle(device));
    return -1;
}

}  // namespace

extern "C" {

int hid_init(void) {
    std::lock_guard lock(State().mutex);
    State().Journal("hid_init");
    return State().initResult;
}

int hid_exit(void) {
    std::lock_guard lock(State().mutex);
    State().Journal("hid_exit");
    return State().exitResult;
}

struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    std::lock_guard lock(State().mutex);
    State().NextPass();
    State().Journal("hid_enumerate " + Hex(vendor_id) + " " + Hex(product_id));
    if (!Matches(vendor_id, product_id)) {
        return nullptr;
    }
    hid_device_info* first = nullptr;
    hid_device_info** tail = &first;
    for (const auto& path : State().Current().devices) {
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(path.c_str());
        info->vendor_id = kReaderVendor;
        info->product_id = kReaderProduct;
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }
    return first;
}

void hid_free_enumeration(struct hid_device_info* devs) {
    std::lock_guard lock(State().mutex);
    State().Journal("hid_free_enumeration");
    while (devs) {
        auto* next = devs->next;
        std::free(devs->path);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number) {
    std::lock_guard lock(State().mutex);
    State().Journal(
        "hid_open " + Hex(vendor_id) + " " + Hex(product_id) + " " +
        (serial_number ? "\"" + std::string(serial_number, serial_number + std::wcslen(serial_number)) + "\""
                       : "null"));
    const Pass& pass = State().Current();
    if (!Matches(vendor_id, product_id) || pass.devices.empty() || !pass.open) {
        return nullptr;
    }
    return State().NewDevice();
}

hid_device* hid_open_path(const char* path) {
    std::lock_guard lock(State().mutex);
    State().Journal(std::string("hid_open_path ") + (path ? path : "null"));
    const Pass& pass = State().Current();
    if (!path || !pass.openPath ||
        std::find(pass.devices.begin(), pass.devices.end(), path) == pass.devices.end()) {
        return nullptr;
    }
    return State().NewDevice();
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    std::lock_guard lock(State().mutex);
    State().Journal("hid_read_timeout " + Handle(dev) + " " + std::to_string(length) + " " +
                    std::to_string(milliseconds));
    const Pass& pass = State().Current();
    if (!pass.readThrows.empty()) {
        throw std::runtime_error(pass.readThrows);
    }
    if (!State().Live(dev) || pass.readError) {
        return -1;
    }
    size_t count = std::min(length, pass.report.size());
    std::copy_n(pass.report.begin(), count, data);
    return static_cast<int>(count);
}

void hid_close(hid_device* dev) {
    std::lock_guard lock(State().mutex);
    State().Journal("hid_close " + Handle(dev));
    if (State().Live(dev)) {
        State().Close(dev);
    }
}

const wchar_t* hid_error(hid_device* dev) {
    std::lock_guard lock(State().mutex);
    State().Journal(std::string("hid_error ") + (dev ? Handle(dev) : "null"));
    return State().error.c_str();
}

int hid_read(hid_device* dev, unsigned char*, size_t) { return Unused("hid_read", dev); }
int hid_write(hid_device* dev, const unsigned char*, size_t) { return Unused("hid_write", dev); }
int hid_set_nonblocking(hid_device* dev, int) { return Unused("hid_set_nonblocking", dev); }
int hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
    return Unused("hid_send_feature_report", dev);
}
int hid_get_feature_report(hid_device* dev, unsigned char*, size_t) {
    return Unused("hid_get_feature_report", dev);
}
int hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
    return Unused("hid_get_input_report", dev);
}
int hid_get_manufacturer_string(hid_device* dev, wchar_t*, size_t) {
    return Unused("hid_get_manufacturer_string", dev);
}
int hid_get_product_string(hid_device* dev, wchar_t*, size_t) {
    return Unused("hid_get_product_string", dev);
}
int hid_get_serial_number_string(hid_device* dev, wchar_t*, size_t) {
    return Unused("hid_get_serial_number_string", dev);
}
int hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t) {
    return Unused("hid_get_indexed_string", dev);
}

struct hid_device_info* hid_get_device_info(hid_device* dev) {
    Unused("hid_get_device_info", dev);
    return nullptr;
}

const struct hid_api_version* hid_version(void) {
    static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
    return &version;
}

const char* hid_version_str(void) { return HID_API_VERSION_STR; }

}  // extern "C"
