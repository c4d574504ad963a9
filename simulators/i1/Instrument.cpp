/*
 * Simulates the instrument library as one process-wide object. Each exported call takes the lock
 * and loads the scenario on first use. It then counts the call against the scenario's failure
 * rules, runs either an injected failure or the real work, and journals one line. Finally it
 * applies the calibration drops and timed events keyed to that call's count. Devices keep their
 * options, presence, open state, position and the samples of their last measurement, taken from
 * Reflectance at a position. Events arrive on the pump's thread, and chart-scan row callbacks run
 * with the lock released so the application may call back in.
 */
#include "Instrument.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "simulators/common/ScenarioCheck.h"

namespace i1sim {
namespace {

// Views, so that most words of a list are told from the one asked for by their length alone: an
// option is written before every curve of a chart row.
constexpr std::string_view kBooleanOptions[] = {"I1T_HoldPosition", "I1T_EnableElectrostaticFoil",
                                                "I1T_EnableElectrostaticFoilButton", "I1T_IsVisorCoordinate",
                                                "PrecisionCalibration"};
// A value written to any of these must parse completely as a finite number.
constexpr std::string_view kNumberOptions[] = {"I1T MoveSpeed", "I1T_ScanSpeed", "I1T_PatchLength",
                                               "I1T_ScanChartGapSize", "I1T_ScanChartScanSpeed"};
// These exist in a device's options, but SetOption refuses them with kReadOnly.
constexpr std::string_view kReadOnlyOptions[] = {"SerialNumber",
                                                 "I1T_SerialNumber",
                                                 "I1T_FirmwareVersion",
                                                 "I1T_DevicePath",
                                                 "I1T_SuggestedMinScanSpeed",
                                                 "I1T_SuggestedMaxScanSpeed",
                                                 "AvailableMeasurementModes",
                                                 "AvailableResultIndexesKey",
                                                 "TimeUntilCalibrationExpire"};
// The only values IndicatorLedKey accepts.
constexpr std::string_view kLedWords[] = {"IndicatorLedOff", "IndicatorLedIOPositionAccept",
                                          "IndicatorLedWait4Scan", "IndicatorLedFailed",
                                          "IndicatorLedSucceeded"};
// SetGlobalOption refuses all of these as read-only. GetGlobalOption computes only LastError and
// LastErrorText and looks the others up in the global options.
constexpr std::string_view kComputedGlobalOptions[] = {"LastError", "LastErrorText", "SDKVersion",
                                                       "I1T_SDKVersion"};

// No table carries more patches in a row or column than this; a larger chart is refused before
// any memory is spent on it.
constexpr int32_t kMaxChartSide = 1000;

template <size_t N>
bool OneOf(const std::string_view (&list)[N], std::string_view word) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// Calls `each` with every part of a list separated by ';', as reading it part by part does: no
// part behind a final ';', none of an empty text. It stops when `each` returns true.
template <typename Each>
bool AnyListed(const std::string& text, Each each) {
    // Example: "a;;b;" yields "a", "" and "b". The final ';' moves start to the text's size, which
    // ends the loop.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (each(std::string_view(text).substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> parts;
    // Returns false so the walk never stops early.
    AnyListed(text, [&](std::string_view part) {
        parts.emplace_back(part);
        return false;
    });
    return parts;
}

bool IsNumber(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text, so "1.5x" and "" fail. Infinity and NaN parse but
    // are refused by isfinite.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Keys outside these lists take any value. MeasurementMode and ResultIndexKey must equal one part
// of the device's own list, and are refused when that list option is absent.
bool Accepts(const OptionStore& options, std::string_view key, std::string_view value) {
    auto listed = [&](std::string_view listKey) {
        auto it = options.find(listKey);
        if (it == options.end()) return false;
        // Asked on every option write, so it takes no copy of the list.
        return AnyListed(it->second, [&](std::string_view part) { return part == value; });
    };
    if (OneOf(kBooleanOptions, key)) return value == "0" || value == "1";
    if (OneOf(kNumberOptions, key)) return IsNumber(value);
    if (key == "MeasurementMode") return listed("AvailableMeasurementModes");
    if (key == "ResultIndexKey") return listed("AvailableResultIndexesKey");
    if (key == "IndicatorLedKey") return OneOf(kLedWords, value);
    return true;
}

bool Inside(I1_Point p, Position size) {
    // NaN fails the finiteness test rather than the comparisons. The table edges themselves count
    // as inside.
    return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0 && p.y >= 0 && p.x <= size.x && p.y <= size.y;
}

std::string PointText(I1_Point p) { return FloatText(p.x) + "," + FloatText(p.y); }

[[noreturn]] void Abandon(const std::string& why) {
    std::fprintf(stderr, "i1 simulator: %s\n", why.c_str());
    std::abort();
}

// An unset variable reads as empty, which Load takes as no scenario file.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

struct Instrument::Device {
    // Position in devices_ and in scenario_.devices, whose script this device follows.
    size_t index = 0;
    OptionStore options;
    // Changed by events; GetDevices lists only present devices, and OpenDevice refuses absent
    // ones.
    bool present = true;
    bool open = false;
    std::optional<int32_t> status;  // set by an event; stays through opening and closing
    Position position;
    // The last measurement's spectra for each result-index key. std::less<> allows lookup without
    // building a key.
    std::map<std::string, std::vector<Spectrum>, std::less<>> samples;
    // Numbers the measurements of TriggerMeasurement. ResetLibrary keeps it; only Load's new
    // devices start again at 0.
    uint32_t triggers = 0;

    // An option every instrument has; std::out_of_range as from map::at when a scenario lacks it.
    const std::string& Option(std::string_view key) const {
        auto it = options.find(key);
        if (it == options.end()) throw std::out_of_range("no option " + std::string(key));
        return it->second;
    }
    // Every measurement records one list per part of this option.
    std::vector<std::string> Keys() const { return SplitList(Option("AvailableResultIndexesKey")); }
    const std::string& CurrentKey() const { return Option("ResultIndexKey"); }
    // Null before any measurement, and after ResetLibrary cleared the samples. Callers treat null
    // as no samples.
    const std::vector<Spectrum>* CurrentSamples() const {
        auto it = samples.find(CurrentKey());
        return it == samples.end() ? nullptr : &it->second;
    }
};

struct Instrument::Chart {
    int32_t rows;
    int32_t columns;
    I1_Point topLeft;
    I1_Point bottomLeft;
    I1_Point bottomRight;

    // Centre of a patch: the three outer corners span the chart, rows downwards, columns across.
    Position Patch(int32_t row, int32_t column) const {
        // Example: 2 rows, 4 columns, topLeft (0,0), bottomLeft (0,100), bottomRight (200,100).
        // Patch(0,0) is (25,25) and Patch(1,3) is (175,75).
        double down = (row + 0.5) / rows;
        double across = (column + 0.5) / columns;
        return {
            float(topLeft.x + (bottomLeft.x - topLeft.x) * down + (bottomRight.x - bottomLeft.x) * across),
            float(topLeft.y + (bottomLeft.y - topLeft.y) * down + (bottomRight.y - bottomLeft.y) * across)};
    }
};

Instrument& Instrument::Get() {
    // A function-local static, so it is built on first use.
    static Instrument instrument;
    return instrument;
}

// The pump hands each due event index to Deliver on its own thread.
Instrument::Instrument() : pump_([this](size_t event) { Deliver(event); }) {}

Instrument::~Instrument() { pump_.Stop(); }

void Instrument::Restart() {
    pump_.Stop();  // before taking the lock: a delivery in progress needs it
    Lock lock(mutex_);
    // Only marks the scenario unloaded. The next call's Load reads the scenario and journal again
    // and rebuilds the devices.
    loaded_ = false;
}

void Instrument::Load() {
    // Called under mutex_ by the call wrappers; it does nothing once loaded.
    if (loaded_) return;
    try {
        std::string path = Environment("SENVOLA_SIM_SCENARIO");
        // An unset or empty variable gives the built-in scenario. A named file that cannot be read
        // or parsed aborts the process.
        scenario_ = path.empty() ? DefaultScenario() : ParseScenario(simscenario::ReadFile(path));
        journal_.Open(Environment("SENVOLA_SIM_JOURNAL"));
    } catch (const std::exception& e) {
        // A broken scenario must not pass for the default instrument: stop loudly.
        Abandon(e.what());
    }
    devices_.clear();
    handles_.clear();
    listed_.clear();
    // Never reallocated: the array handed out by I1_GetDevices keeps its address.
    listed_.reserve(scenario_.devices.size());
    for (size_t i = 0; i < scenario_.devices.size(); ++i) {
        auto device = std::make_unique<Device>();
        device->index = i;
        handles_.push_back(device.get());
        devices_.push_back(std::move(device));
    }
    globalOptions_ = scenario_.globalOptions;
    callCounts_.clear();
    // One hit counter per failure rule, matched to scenario_.failures by index.
    ruleCounts_.assign(scenario_.failures.size(), 0);
    tableExtensions_ = false;
    handler_ = nullptr;
    handlerContext_ = nullptr;
    // Lets the next handler registration schedule the untriggered events again.
    timedEventsScheduled_ = false;
    for (auto& device : devices_) {
        device->position = scenario_.devices[device->index].position;
        device->present = scenario_.devices[device->index].present;
    }
    // Open state, options and samples are shared with the Reset option. Position and presence are
    // restored only here.
    ResetLibrary();
    loaded_ = true;
}

// Also the effect of the global option Reset=All. It closes every device, restores the scripted
// options and discards samples. It keeps position, presence, event status, trigger counts, global
// options and table registration.
void Instrument::ResetLibrary() {
    for (auto& device : devices_) {
        device->open = false;
        device->options = scenario_.devices[device->index].options;
        device->samples.clear();
    }
    lastError_ = 0;
    lastErrorText_ = "No error";
}

// Counts the call, then advances the counter of each rule for this function whose key and value
// filters match. A rule hits when it lists no call numbers or lists its count. Every matching rule
// counts, and the first hit is returned. Example: rule A with calls [2] and rule B with none; call
// 1 picks B, and call 2 picks A.
const FailureRule* Instrument::Count(std::string_view function, const char* key, const char* value) {
    auto count = callCounts_.find(function);
    if (count == callCounts_.end()) count = callCounts_.emplace(function, 0).first;
    ++count->second;
    const FailureRule* chosen = nullptr;
    for (size_t i = 0; i < scenario_.failures.size(); ++i) {
        const FailureRule& rule = scenario_.failures[i];
        if (rule.function != function) continue;
        // A rule with a key filter never matches a call made without a key; the value filter works
        // the same way.
        if (rule.key && (!key || *rule.key != key)) continue;
        if (rule.value && (!value || *rule.value != value)) continue;
        uint32_t n = ++ruleCounts_[i];
        bool hit =
            rule.calls.empty() || std::find(rule.calls.begin(), rule.calls.end(), n) != rule.calls.end();
        if (hit && !chosen) chosen = &rule;
    }
    return chosen;
}

uint32_t Instrument::Inject(const FailureRule& rule, std::string_view function) {
    // Returns the rule's result if given, else its error, else kInjected. The recorded error is
    // the rule's error, else that returned value, so result 5 with no error records error 5.
    uint32_t returned = rule.result ? uint32_t(*rule.result) : rule.error.value_or(kInjected);
    SetError(rule.error.value_or(returned),
             rule.text.value_or("Simulated failure of " + std::string(function)));
    return returned;
}

std::optional<int32_t> Instrument::InjectValue(const FailureRule* rule, std::string_view function) {
    // No rule means the real work runs. A rule sets an error only when it names an error or a
    // text, and answers its result or 0.
    if (!rule) return std::nullopt;
    if (rule->error || rule->text)
        SetError(rule->error.value_or(kInjected),
                 rule->text.value_or("Simulated failure of " + std::string(function)));
    return int32_t(rule->result.value_or(0));
}

// Returns the code so failure paths can return it directly. Success never clears it, so LastError
// keeps the latest failure until ResetLibrary.
uint32_t Instrument::SetError(uint32_t code, std::string text) {
    lastError_ = code;
    lastErrorText_ = std::move(text);
    return code;
}

uint32_t Instrument::Finish(JournalLine& line, std::string_view function, int64_t result) {
    // The call's line is written before AfterCall, so whatever its drops and events cause appears
    // after it.
    journal_.Write(line.Result(result));
    AfterCall(function);
    return uint32_t(result);
}

void Instrument::AfterCall(std::string_view function) {
    // Count has counted the call already.
    const uint32_t n = callCounts_.find(function)->second;
    // A drop sets TimeUntilCalibrationExpire when its trigger function reaches its call number.
    // Injected failures count as calls too.
    for (auto& device : devices_) {
        for (const auto& drop : scenario_.devices[device->index].drops)
            if (drop.after.function == function && drop.after.call == n)
                device->options["TimeUntilCalibrationExpire"] = drop.timeLeft;
    }
    for (size_t i = 0; i < scenario_.events.size(); ++i) {
        const auto& event = scenario_.events[i];
        // Events keyed to this call start their delay now. Events without a trigger were scheduled
        // when a handler was first registered.
        if (event.after && event.after->function == function && event.after->call == n)
            pump_.Schedule(EventPump::Clock::now() + std::chrono::milliseconds(event.delayMs), i);
    }
}

Instrument::Device* Instrument::Find(I1_DeviceHandle handle) {
    auto it = std::find(handles_.begin(), handles_.end(), handle);
    // handles_ and devices_ share their order. Null for a null handle or an address that is not a
    // current device; presence and open state are not checked.
    return handle && it != handles_.end() ? devices_[size_t(it - handles_.begin())].get() : nullptr;
}

std::string Instrument::DeviceName(I1_DeviceHandle handle) {
    if (!handle) return "null";
    Device* device = Find(handle);
    return device ? std::to_string(device->index) : "invalid";
}

// An unknown handle reports kInvalidHandle before a closed device can report kNotOpen.
uint32_t Instrument::Resolve(I1_DeviceHandle handle, Device*& device) {
    device = Find(handle);
    if (!device) return SetError(kInvalidHandle, "Invalid device handle");
    if (!device->open) return SetError(kNotOpen, "Device is not open");
    return 0;
}

// After Resolve, table extensions must be registered and the device's script must have a table, in
// that order.
uint32_t Instrument::ResolveTable(I1_DeviceHandle handle, Device*& device) {
    if (uint32_t r = Resolve(handle, device)) return r;
    if (!tableExtensions_) return SetError(kNoTableExtensions, "Table extensions are not registered");
    if (!scenario_.devices[device->index].table) return SetError(kNoTable, "No table attached");
    return 0;
}

// Without a buffer, only the size needed with the terminating zero is reported. A buffer that is
// too small fails with kBufferTooSmall and also reports the needed size. Example: "abc" needs 4,
// so a size of 3 fails and is set to 4.
uint32_t Instrument::CopyOut(const std::string& text, char* buffer, uint32_t* size, JournalLine& line) {
    const uint32_t needed = uint32_t(text.size() + 1);
    if (!buffer) {
        *size = needed;
        line.Out("size", std::to_string(needed));
        return 0;
    }
    if (*size < needed) {
        uint32_t given = *size;
        *size = needed;
        return SetError(kBufferTooSmall, "Buffer of " + std::to_string(given) + " bytes is too small, " +
                                             std::to_string(needed) + " needed");
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = needed;
    line.Out("text", QuotedText(text));
    return 0;
}

// Reads the delay under the lock but sleeps without it, so events and calls from other threads
// proceed meanwhile. The call itself is made after the sleep.
void Instrument::Pause(uint32_t Delays::*delay) {
    uint32_t ms;
    {
        Lock lock(mutex_);
        Load();
        ms = scenario_.delays.*delay;
    }
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template <typename Describe, typename Work>
uint32_t Instrument::Call(std::string_view name, const char* key, const char* value, Describe describe,
                          Work work) {
    // The common path of a call that returns a status: lock, load, describe the arguments when
    // journalling, count, then either injected failure or work, then Finish.
    Lock lock(mutex_);
    Load();
    // Without a journal the call's arguments are not described at all.
    JournalLine line(name, journal_.IsOpen());
    if (line.Kept()) describe(line);
    // Counted before the work, so an injected failure replaces the work entirely, argument checks
    // included.
    const FailureRule* rule = Count(name, key, value);
    return Finish(line, name, rule ? Inject(*rule, name) : work(line));
}

template <typename Describe, typename Work>
uint32_t Instrument::DeviceCall(std::string_view name, I1_DeviceHandle handle, Needs needs, const char* key,
                                const char* value, Describe describe, Work work) {
    auto describeDevice = [&](JournalLine& line) {
        line.Raw("device", DeviceName(handle));
        describe(line);
    };
    // Handle checks run inside the work, so an injected failure comes before them. A failing check
    // is journalled and triggers drops and events like any other result.
    return Call(name, key, value, describeDevice, [&](JournalLine& line) -> uint32_t {
        Device* device = nullptr;
        if (uint32_t r = needs == Needs::kTable ? ResolveTable(handle, device) : Resolve(handle, device))
            return r;
        return work(*device, line);
    });
}

template <typename Work>
int32_t Instrument::ValueCall(std::string_view name, I1_DeviceHandle handle, Work work) {
    Lock lock(mutex_);
    Load();
    JournalLine line(name, journal_.IsOpen());
    if (line.Kept()) line.Raw("device", DeviceName(handle));
    auto injected = InjectValue(Count(name), name);
    const int32_t answer = injected ? *injected : work();
    journal_.Write(line.Result(answer));
    AfterCall(name);
    return answer;
}

namespace {
void NoArguments(JournalLine&) {}
// Shows the offered size, "set" for a buffer without a size pointer, or "null".
std::string BufferText(const char* buffer, const uint32_t* size) {
    return buffer ? (size ? std::to_string(*size) : "set") : "null";
}
}  // namespace

// ---- i1Pro: options ----

I1_ResultType Instrument::SetGlobalOption(const char* key, const char* value) {
    return Call(
        "I1_SetGlobalOption", key, value,
        [&](JournalLine& line) { line.Text("key", key).Text("value", value); },
        [&](JournalLine&) -> uint32_t {
            // Global values are not checked against a list as device values are; only keys already
            // present may be written.
            if (!key || !value) return SetError(kInvalidArgument, "Invalid argument");
            const std::string k = key;
            // Reset accepts only "All". It acts on devices and error state and leaves the global
            // options as they are.
            if (k == "Reset") {
                if (std::string(value) != "All")
                    return SetError(kValueRefused, "Option Reset does not accept " + std::string(value));
                ResetLibrary();
                return 0;
            }
            if (OneOf(kComputedGlobalOptions, k)) return SetError(kReadOnly, "Option " + k + " is read-only");
            auto it = globalOptions_.find(k);
            if (it == globalOptions_.end()) return SetError(kUnknownOption, "Unknown option " + k);
            it->second = value;
            return 0;
        });
}

I1_ResultType Instrument::GetGlobalOption(const char* key, char* buffer, uint32_t* size) {
    return Call(
        "I1_GetGlobalOption", key, nullptr,
        [&](JournalLine& line) { line.Text("key", key).Raw("buffer", BufferText(buffer, size)); },
        [&](JournalLine& line) -> uint32_t {
            // size is required even when only asking for the needed length.
            if (!key || !size) return SetError(kInvalidArgument, "Invalid argument");
            const std::string k = key;
            if (k == "LastError") return CopyOut(std::to_string(lastError_), buffer, size, line);
            if (k == "LastErrorText") return CopyOut(lastErrorText_, buffer, size, line);
            auto it = globalOptions_.find(k);
            if (it == globalOptions_.end()) return SetError(kUnknownOption, "Unknown option " + k);
            return CopyOut(it->second, buffer, size, line);
        });
}

I1_ResultType Instrument::GetOption(I1_DeviceHandle handle, const char* key, char* buffer, uint32_t* size) {
    return DeviceCall(
        "I1_GetOption", handle, Needs::kOpenDevice, key, nullptr,
        [&](JournalLine& line) { line.Text("key", key).Raw("buffer", BufferText(buffer, size)); },
        [&](Device& device, JournalLine& line) -> uint32_t {
            if (!key || !size) return SetError(kInvalidArgument, "Invalid argument");
            auto it = device.options.find(key);
            if (it == device.options.end())
                return SetError(kUnknownOption, "Unknown option " + std::string(key));
            return CopyOut(it->second, buffer, size, line);
        });
}

// The key must exist on the device, must not be read-only, and the value must be accepted, checked
// in that order. Example: a MeasurementMode not listed in AvailableMeasurementModes fails with
// kValueRefused.
uint32_t Instrument::WriteOption(Device& device, std::string_view key, const char* value) {
    auto it = device.options.find(key);
    if (it == device.options.end()) return SetError(kUnknownOption, "Unknown option " + std::string(key));
    if (OneOf(kReadOnlyOptions, key)) return SetError(kReadOnly, "Option " + it->first + " is read-only");
    if (!Accepts(device.options, key, value))
        return SetError(kValueRefused, "Option " + it->first + " does not accept " + value);
    it->second = value;
    return 0;
}

I1_ResultType Instrument::SetOption(I1_DeviceHandle handle, const char* key, const char* value) {
    return DeviceCall(
        "I1_SetOption", handle, Needs::kOpenDevice, key, value,
        [&](JournalLine& line) { line.Text("key", key).Text("value", value); },
        [&](Device& device, JournalLine&) -> uint32_t {
            if (!key || !value) return SetError(kInvalidArgument, "Invalid argument");
            return WriteOption(device, key, value);
        });
}

// ---- i1Pro: devices and connection ----

I1_ResultType Instrument::GetDevices(I1_DeviceHandle** devices, uint32_t* count) {
    return Call("I1_GetDevices", nullptr, nullptr, NoArguments, [&](JournalLine& line) -> uint32_t {
        if (!devices || !count) return SetError(kInvalidArgument, "Invalid argument");
        // Rebuilt in the capacity reserved by Load, so a pointer handed out earlier stays valid
        // and sees the current list.
        listed_.clear();
        for (const auto& device : devices_)
            if (device->present) listed_.push_back(device.get());
        *devices = listed_.data();
        *count = uint32_t(listed_.size());
        line.Out("count", std::to_string(listed_.size()));
        return 0;
    });
}

int32_t Instrument::GetConnectionStatus(I1_DeviceHandle handle) {
    return ValueCall("I1_GetConnectionStatus", handle, [&]() -> int32_t {
        Device* device = Find(handle);
        // An invalid handle answers 0 with the error set.
        if (!device) {
            SetError(kInvalidHandle, "Invalid device handle");
            return 0;
        }
        const auto& script = scenario_.devices[device->index];
        // An absent device answers only a status set by an event, or 0. A present one prefers that
        // status, else the script's open or closed status.
        if (!device->present) return device->status.value_or(0);
        return device->status.value_or(device->open ? script.openStatus : script.closedStatus);
    });
}

I1_ResultType Instrument::OpenDevice(I1_DeviceHandle handle) {
    return Call(
        "I1_OpenDevice", nullptr, nullptr, [&](JournalLine& line) { line.Raw("device", DeviceName(handle)); },
        [&](JournalLine&) -> uint32_t {
            // Uses Call rather than DeviceCall, which requires an open device. Opening an open
            // device succeeds again, and table registration is not needed.
            Device* device = Find(handle);
            if (!device) return SetError(kInvalidHandle, "Invalid device handle");
            if (!device->present) return SetError(kNotConnected, "Device is not connected");
            device->open = true;
            return 0;
        });
}

I1_ResultType Instrument::CloseDevice(I1_DeviceHandle handle) {
    // Closing a device that is not open fails with kNotOpen through Resolve.
    return DeviceCall("I1_CloseDevice", handle, Needs::kOpenDevice, nullptr, nullptr, NoArguments,
                      [&](Device& device, JournalLine&) -> uint32_t {
                          device.open = false;
                          return 0;
                      });
}

I1_ResultType Instrument::RegisterDeviceEventHandler(I1_DeviceEventHandler handler, void* context) {
    return Call(
        "I1_RegisterDeviceEventHandler", nullptr, nullptr,
        [&](JournalLine& line) {
            line.Pointer("handler", reinterpret_cast<const void*>(handler)).Pointer("context", context);
        },
        [&](JournalLine&) -> uint32_t {
            // A null handler unregisters, and later coded events are journalled as dropped.
            // Registering again replaces the handler without scheduling the timed events a second
            // time.
            handler_ = handler;
            handlerContext_ = context;
            // Timed events count from the first registration of a handler.
            if (handler && !timedEventsScheduled_) {
                timedEventsScheduled_ = true;
                auto now = EventPump::Clock::now();
                for (size_t i = 0; i < scenario_.events.size(); ++i)
                    if (!scenario_.events[i].after)
                        pump_.Schedule(now + std::chrono::milliseconds(scenario_.events[i].delayMs), i);
            }
            return 0;
        });
}

// Runs on the pump's thread. Under the lock it applies the event's presence and status; only an
// event with a code goes on to the handler.
void Instrument::Deliver(size_t index) {
    JournalLine line("Event");
    I1_DeviceEventHandler handler = nullptr;
    void* context = nullptr;
    I1_DeviceHandle handle = nullptr;
    uint32_t code = 0;
    {
        Lock lock(mutex_);
        // Nothing is applied while no scenario is loaded. An index beyond the current scenario's
        // events is ignored.
        if (!loaded_ || index >= scenario_.events.size()) return;
        const ScheduledEvent& event = scenario_.events[index];
        Device& device = *devices_[event.device];
        line.Raw("device", std::to_string(event.device));
        if (event.present) {
            device.present = *event.present;
            if (!device.present) device.open = false;  // a device that leaves closes with it
            line.Raw("present", *event.present ? "true" : "false");
        }
        if (event.status) {
            device.status = *event.status;
            line.Number("status", *event.status);
        }
        if (!event.code) {
            journal_.Write(line);
            return;
        }
        code = *event.code;
        line.Number("code", code);
        handler = handler_;
        context = handlerContext_;
        // The handler receives the device's own address, the same handle GetDevices lists.
        handle = handles_[event.device];
    }
    // Journalled first, so whatever the application does about the event comes after its line.
    if (!handler) line.Result("dropped");
    journal_.Write(line);
    // The handler is the application's code: call it without holding the instrument's lock.
    if (handler) handler(handle, code, context);
}

// ---- i1Pro: measuring ----

I1_ResultType Instrument::Calibrate(I1_DeviceHandle handle) {
    // The pause comes before the lock, the count and the journal line. Calibration sets
    // TimeUntilCalibrationExpire to the script's value after calibrating.
    Pause(&Delays::calibrateMs);
    return DeviceCall("I1_Calibrate", handle, Needs::kOpenDevice, nullptr, nullptr, NoArguments,
                      [&](Device& device, JournalLine&) -> uint32_t {
                          device.options["TimeUntilCalibrationExpire"] =
                              scenario_.devices[device.index].afterCalibrate;
                          return 0;
                      });
}

// Trigger 1 without a table measures at (15,15), trigger 2 at (35,15), and trigger 17 at (15,30):
// sixteen positions a row, wrapping after 256.
void Instrument::Measure(Device& device) {
    const DeviceScenario& script = scenario_.devices[device.index];
    const uint32_t n = ++device.triggers;
    const SampleCounts* counts = &script.samples;
    // Trigger n takes the counts of the last trigger entry for call n, else the defaults. Per key,
    // a missing count falls back to the defaults and then to 1.
    for (const auto& t : script.triggers)
        if (t.call == n) counts = &t.samples;
    // Without a table the operator places the instrument; each reading lands on a new patch.
    Position at = script.table
                      ? device.position
                      : Position{float(15 + 20 * ((n - 1) % 16)), float(15 + 15 * ((n - 1) / 16 % 16))};
    device.samples.clear();
    for (const auto& key : device.Keys()) {
        auto it = counts->find(key);
        auto fallback = script.samples.find(key);
        int32_t count = it != counts->end()                ? it->second
                        : fallback != script.samples.end() ? fallback->second
                                                           : 1;
        auto& list = device.samples[key];
        // Samples of one key differ only by their index j passed to Reflectance.
        for (int32_t j = 0; j < count; ++j) list.push_back(Reflectance(at.x, at.y, key, j));
    }
}

I1_ResultType Instrument::TriggerMeasurement(I1_DeviceHandle handle) {
    Pause(&Delays::measureMs);
    return DeviceCall("I1_TriggerMeasurement", handle, Needs::kOpenDevice, nullptr, nullptr, NoArguments,
                      [&](Device& device, JournalLine&) -> uint32_t {
                          Measure(device);
                          return 0;
                      });
}

int32_t Instrument::GetNumberOfAvailableSamples(I1_DeviceHandle handle) {
    // 0 both when there are no samples and when the handle is invalid or closed; only the latter
    // sets an error.
    return ValueCall("I1_GetNumberOfAvailableSamples", handle, [&]() -> int32_t {
        Device* device = nullptr;
        if (Resolve(handle, device) != 0) return 0;
        auto samples = device->CurrentSamples();
        return samples ? int32_t(samples->size()) : 0;
    });
}

I1_ResultType Instrument::GetSpectrum(I1_DeviceHandle handle, float* spectrum, int32_t sampleIndex) {
    return DeviceCall(
        "I1_GetSpectrum", handle, Needs::kOpenDevice, nullptr, nullptr,
        [&](JournalLine& line) { line.Number("index", sampleIndex); },
        [&](Device& device, JournalLine&) -> uint32_t {
            // Copies a whole Spectrum, so the caller's array must hold one. The index counts
            // within the samples of the current ResultIndexKey.
            if (!spectrum) return SetError(kInvalidArgument, "Invalid argument");
            auto samples = device.CurrentSamples();
            if (!samples || sampleIndex < 0 || size_t(sampleIndex) >= samples->size())
                return SetError(kSampleOutOfRange,
                                "Sample index " + std::to_string(sampleIndex) + " out of range");
            const Spectrum& s = (*samples)[size_t(sampleIndex)];
            std::copy(s.begin(), s.end(), spectrum);
            return 0;
        });
}

int32_t Instrument::GetButtonStatus(I1_DeviceHandle handle) {
    constexpr int32_t kNotPressed = 1001;
    // An open device always answers kNotPressed; otherwise 0 with the error set.
    return ValueCall("I1_GetButtonStatus", handle, [&]() -> int32_t {
        Device* device = nullptr;
        return Resolve(handle, device) == 0 ? kNotPressed : 0;
    });
}

// ---- i1iO: the table ----

I1_ResultType Instrument::RegisterTableExtensions() {
    return Call("I1_RegisterTableExtensions", nullptr, nullptr, NoArguments, [&](JournalLine&) -> uint32_t {
        // Stays set until Load; Reset=All keeps it, and nothing unregisters.
        tableExtensions_ = true;
        return 0;
    });
}

I1_ResultType Instrument::MoveToHomePosition(I1_DeviceHandle handle) {
    Pause(&Delays::moveMs);
    return DeviceCall("I1_MoveToHomePosition", handle, Needs::kTable, nullptr, nullptr, NoArguments,
                      [&](Device& device, JournalLine&) -> uint32_t {
                          device.position = scenario_.devices[device.index].home;
                          return 0;
                      });
}

I1_ResultType Instrument::SetPosition(I1_DeviceHandle handle, I1_Point point) {
    Pause(&Delays::moveMs);
    return DeviceCall(
        "I1_SetPosition", handle, Needs::kTable, nullptr, nullptr,
        [&](JournalLine& line) { line.Point("point", point); },
        [&](Device& device, JournalLine&) -> uint32_t {
            // A point outside the table fails and leaves the position unchanged.
            if (!Inside(point, scenario_.devices[device.index].tableSize))
                return SetError(kOutsideTable, "Position " + PointText(point) + " is outside the table");
            device.position = {point.x, point.y};
            return 0;
        });
}

I1_ResultType Instrument::GetPosition(I1_DeviceHandle handle, I1_Point* point) {
    return DeviceCall("I1_GetPosition", handle, Needs::kTable, nullptr, nullptr, NoArguments,
                      [&](Device& device, JournalLine& line) -> uint32_t {
                          if (!point) return SetError(kInvalidArgument, "Invalid argument");
                          *point = {device.position.x, device.position.y};
                          line.Out("point", PointText(*point));
                          return 0;
                      });
}

// An entry for this row picks the counts of this attempt, and its last attempt serves every later
// one. Keys without a count there take the chart's column count. Example: attempts with counts 2
// then 5 give 2 on attempt 0 and 5 from attempt 1 on.
void Instrument::MeasureRow(Device& device, const Chart& chart, int32_t row, size_t attempt) {
    const DeviceScenario& script = scenario_.devices[device.index];
    const SampleCounts* counts = nullptr;
    for (const auto& r : script.rows)
        if (r.row == row) counts = &r.attempts[std::min(attempt, r.attempts.size() - 1)];
    device.samples.clear();
    for (const auto& key : device.Keys()) {
        int32_t count = chart.columns;
        if (counts && counts->count(key)) count = counts->at(key);
        auto& list = device.samples[key];
        // A negative count reserves nothing and the loop adds no sample.
        list.reserve(size_t(std::max(count, 0)));
        // A count above the column count measures past the chart's right edge, since Patch
        // extrapolates.
        for (int32_t column = 0; column < count; ++column) {
            Position at = chart.Patch(row, column);
            list.push_back(Reflectance(at.x, at.y, key, 0));
        }
    }
    // The head ends on the last column's centre, whatever count was measured.
    device.position = chart.Patch(row, chart.columns - 1);
}

uint32_t Instrument::AskRow(const char* name, I1_ScanRowCallback callback, I1_DeviceHandle device,
                            int32_t row, void* context) {
    // Called without the lock. The callback runs first and its line is built afterwards, taking
    // the lock only to name the device.
    uint32_t answer = callback(device, row, context);
    JournalLine line(name, journal_.IsOpen());
    if (line.Kept()) {
        Lock lock(mutex_);
        line.Raw("device", DeviceName(device));
    }
    journal_.Write(line.Number("row", row).Result(answer));
    return answer;
}

I1_ResultType Instrument::ScanChart(I1_DeviceHandle handle, int32_t rows, int32_t columns,
                                    I1_ScanRowCallback beginRow, I1_ScanRowCallback endRow, void* context,
                                    I1_Point topLeft, I1_Point bottomLeft, I1_Point bottomRight) {
    constexpr std::string_view kName = "I1_ScanChart";
    // Not built on Call, because it must release the lock around callbacks. It still counts and
    // injects first, then checks the arguments, handle, chart size and corners, and the first
    // failure ends the call.
    Lock lock(mutex_);
    Load();
    JournalLine line(kName);
    line.Raw("device", DeviceName(handle))
        .Number("rows", rows)
        .Number("columns", columns)
        .Pointer("beginRow", reinterpret_cast<const void*>(beginRow))
        .Pointer("endRow", reinterpret_cast<const void*>(endRow))
        .Pointer("context", context)
        .Point("topLeft", topLeft)
        .Point("bottomLeft", bottomLeft)
        .Point("bottomRight", bottomRight);
    Device* device = nullptr;
    uint32_t r = 0;
    if (auto rule = Count(kName)) {
        r = Inject(*rule, kName);
    } else if (!beginRow || !endRow) {
        r = SetError(kInvalidArgument, "Invalid argument");
    } else if ((r = ResolveTable(handle, device)) == 0 &&
               (rows < 1 || columns < 1 || rows > kMaxChartSide || columns > kMaxChartSide)) {
        r = SetError(kInvalidChart,
                     "Chart of " + std::to_string(rows) + " x " + std::to_string(columns) + " patches");
    } else if (r == 0) {
        const Position size = scenario_.devices[device->index].tableSize;
        if (!Inside(topLeft, size) || !Inside(bottomLeft, size) || !Inside(bottomRight, size))
            r = SetError(kOutsideTable, "Chart corner outside the table");
    }
    if (r != 0) return Finish(line, kName, r);

    const Chart chart{rows, columns, topLeft, bottomLeft, bottomRight};
    const uint32_t rowMs = scenario_.delays.rowMs;
    std::optional<int32_t> cancelledAt;
    // The row callbacks are the application's code and call back into the library: ask them
    // without the lock.
    for (int32_t row = 0; row < rows && !cancelledAt; ++row) {
        for (size_t attempt = 0;; ++attempt) {
            lock.unlock();
            uint32_t answer = AskRow("BeginRow", beginRow, handle, row, context);
            if (answer != kRowGoOn) {
                lock.lock();
                cancelledAt = row;
                break;
            }
            // The row's delay passes without the lock, like Pause.
            if (rowMs) std::this_thread::sleep_for(std::chrono::milliseconds(rowMs));
            lock.lock();
            MeasureRow(*device, chart, row, attempt);
            lock.unlock();
            answer = AskRow("EndRow", endRow, handle, row, context);
            lock.lock();
            // kRowGoOn moves to the next row. kRowRepeat measures this row again with the next
            // attempt after asking BeginRow again, and any other answer cancels.
            if (answer == kRowGoOn) break;
            if (answer != kRowRepeat) {
                cancelledAt = row;
                break;
            }
        }
    }
    // A cancelled scan fails with kScanCancelled naming the row. The samples of the last measured
    // row remain readable.
    if (cancelledAt) r = SetError(kScanCancelled, "Scan cancelled at row " + std::to_string(*cancelledAt));
    return Finish(line, kName, r);
}

}  // namespace i1sim
