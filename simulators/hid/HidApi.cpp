// A simulated USB HID library: a stand-in for the hidraw build of hidapi, the library the barcode
// helper links. It carries that library's soname, so a program started with LD_LIBRARY_PATH naming
// its folder loads it in place of the real library, and a 2D barcode reader that is plugged in and
// out, reads codes and fails to read is played from a scenario.
//
// The scenario is a JSON file named by SENVOLA_SIM_SCENARIO (unset or empty: no reader, ever):
//   {
//     "init": 0, "exit": 0,            results of hid_init and hid_exit (default 0)
//     "error": "text",                 what hid_error answers (default "Success")
//     "passes": [ { ... }, ... ]       what each hid_enumerate call finds; the last one holds
//   }
// A pass:
//   "repeat": 3                        the pass stands for this many hid_enumerate calls (default 1)
//   "devices": ["/dev/hidraw3", ...]   paths listed for vendor 0x1EAB, product 0x9310 (default none)
//   "open": true                       hid_open of those numbers gives a device (default false)
//   "openPath": true                   hid_open_path of a listed path gives a device (default false)
//   "text": "abc"                      hid_read_timeout delivers the report 00 04 'a' 'b' 'c'
//   "bytes": [0, 4, 97]                hid_read_timeout delivers exactly these bytes
//   "readError": true                  hid_read_timeout answers -1
//   "readThrows": "text"               hid_read_timeout raises std::runtime_error(text): an error
//                                      that the program's reader loop does not expect
//   (none of the three)                hid_read_timeout answers 0, as after a time-out
// Calls made before the first hid_enumerate use the first pass. Nothing waits: a time-out answers
// at once, so the program runs at the speed of its own pauses. A scenario that cannot be used
// (unreadable, not JSON, an unknown member, a value of the wrong type) makes hid_init fail, after
// its reason went to standard error and the journal.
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
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulators/common/ScenarioCheck.h"

struct hid_device_ {
    int number;
};

namespace {

constexpr unsigned short kReaderVendor = 0x1EAB;
constexpr unsigned short kReaderProduct = 0x9310;

struct Pass {
    size_t repeat = 1;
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
        size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        wchar_t code = extra == 0 ? byte : byte & (0x3F >> extra);
        for (size_t k = 1; k <= extra && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        wide.push_back(code);
        i += extra + 1;
    }
    return wide;
}

[[noreturn]] void Abandon(const std::string& why) {
    std::fprintf(stderr, "simulated hidapi: %s\n", why.c_str());
    std::abort();
}

using simscenario::Json;

Pass ParsePass(const Json& item, const std::string& where) {
    using namespace simscenario;
    CheckMembers(item, where,
                 {"repeat", "devices", "open", "openPath", "text", "bytes", "readError", "readThrows"});
    Pass pass;
    if (auto v = Member(item, "repeat"))
        pass.repeat = size_t(Integer(*v, Key(where, "repeat"), 1, INT32_MAX));
    if (auto v = Member(item, "devices")) pass.devices = List<std::string>(*v, Key(where, "devices"), Text);
    if (auto v = Member(item, "open")) pass.open = Bool(*v, Key(where, "open"));
    if (auto v = Member(item, "openPath")) pass.openPath = Bool(*v, Key(where, "openPath"));
    if (auto v = Member(item, "readError")) pass.readError = Bool(*v, Key(where, "readError"));
    if (auto v = Member(item, "readThrows")) pass.readThrows = Text(*v, Key(where, "readThrows"));
    if (auto v = Member(item, "bytes")) {
        pass.report =
            List<unsigned char>(*v, Key(where, "bytes"), [](const Json& byte, const std::string& at) {
                return static_cast<unsigned char>(Integer(byte, at, 0, 255));
            });
    } else if (auto text = Member(item, "text")) {
        const std::string chars = Text(*text, Key(where, "text"));
        if (chars.size() > 254) Fail(Key(where, "text"), "longer than a report holds (254 bytes)");
        pass.report = {0, static_cast<unsigned char>(chars.size() + 1)};
        pass.report.insert(pass.report.end(), chars.begin(), chars.end());
    }
    return pass;
}

class HidSimulator {
  public:
    HidSimulator() : start_(std::chrono::steady_clock::now()) {
        if (const char* journal = std::getenv("SENVOLA_SIM_JOURNAL")) {
            journal_ = ::open(journal, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        }
        if (const char* file = std::getenv("SENVOLA_SIM_SCENARIO"); file != nullptr && *file != '\0') {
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
            Abandon("journal write failed");
        }
    }

    // The pass of the latest hid_enumerate, each pass standing for its repeat count of them.
    const Pass& Current() const {
        size_t index = enumerations_ == 0 ? 0 : enumerations_ - 1;
        for (const Pass& pass : passes_) {
            if (index < pass.repeat) return pass;
            index -= pass.repeat;
        }
        return passes_.back();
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
    // A scenario that cannot be used leaves no reader and makes hid_init fail, saying why.
    void Load(const char* file) {
        try {
            const Json script = simscenario::Parse(simscenario::ReadFile(file));
            simscenario::CheckMembers(script, "scenario", {"init", "exit", "error", "passes"});
            if (auto v = simscenario::Member(script, "init")) initResult = simscenario::Int32(*v, "init");
            if (auto v = simscenario::Member(script, "exit")) exitResult = simscenario::Int32(*v, "exit");
            if (auto v = simscenario::Member(script, "error"))
                error = WideFromUtf8(simscenario::Text(*v, "error"));
            if (auto v = simscenario::Member(script, "passes")) {
                const Json& passes = simscenario::Array(*v, "passes");
                for (size_t i = 0; i < passes.size(); ++i) {
                    passes_.push_back(ParsePass(passes[i], simscenario::Item("passes", i)));
                }
            }
        } catch (const simscenario::ScenarioError& e) {
            const std::string why = std::string("scenario ") + file + ": " + e.what();
            std::fprintf(stderr, "simulated hidapi: %s\n", why.c_str());
            Journal("# " + why);
            passes_.clear();
            initResult = -1;
        }
    }

    std::chrono::steady_clock::time_point start_;
    int journal_ = -1;
    std::vector<Pass> passes_;
    size_t enumerations_ = 0;
    int opened_ = 0;
    std::set<hid_device*> live_;
};

HidSimulator& State() {
    static HidSimulator simulator;
    return simulator;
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
