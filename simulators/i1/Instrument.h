#pragma once
// The one simulated instrument (an i1Pro, alone or on an i1iO table) behind both libraries.
// libi1Pro.so holds it; libi1iO.so reaches it through libi1Pro.so, so a process that loads the two
// libraries separately still talks to one instrument.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EventPump.h"
#include "Journal.h"
#include "Scenario.h"
#include "Spectra.h"
#include "vendor/i1/I1Api.h"

#define I1SIM_EXPORT __attribute__((visibility("default")))

// The exported C function of a list entry of I1Api.h: it hands its call to the instrument's member
// of the same name (ProLibrary.cpp, IOLibrary.cpp).
#define I1SIM_FORWARD(result, name, parameters, arguments) \
    result I1_##name parameters { return ::i1sim::Instrument::Get().name arguments; }

namespace i1sim {

// Result codes of the simulated libraries (0 is success).
enum ErrorCode : uint32_t {
    kInvalidHandle = 1,
    kNotOpen = 2,
    kUnknownOption = 3,
    kValueRefused = 4,
    kReadOnly = 5,
    kBufferTooSmall = 6,
    kInvalidArgument = 7,
    kNoTableExtensions = 8,
    kNoTable = 9,
    kOutsideTable = 10,
    kSampleOutOfRange = 11,
    kScanCancelled = 12,
    kInvalidChart = 13,
    kNotConnected = 14,
    kInjected = 100,
};

// Answers of the chart-scan row callbacks.
constexpr uint32_t kRowGoOn = 0;
constexpr uint32_t kRowCancel = 2110;
constexpr uint32_t kRowRepeat = 2111;

class I1SIM_EXPORT Instrument {
  public:
    static Instrument& Get();

    // One member per library function of I1Api.h's lists, named as there and declared with that
    // function's own type, so the simulator cannot drift from the interface the helper is built
    // against.
#define I1SIM_MEMBER(result, name, parameters, arguments) decltype(I1_##name) name;
    I1_PRO_FUNCTIONS(I1SIM_MEMBER)
    I1_IO_FUNCTIONS(I1SIM_MEMBER)
#undef I1SIM_MEMBER

    // Forgets everything and reads the scenario and journal settings from the environment again at
    // the next call, as a freshly loaded library would.
    void Restart();

  private:
    struct Device;
    struct Chart;
    using Lock = std::unique_lock<std::mutex>;
    enum class Needs { kOpenDevice, kTable };

    Instrument();
    ~Instrument();

    void Load();
    // A call answering a result code: counted, failed when a failure rule says so, else done by
    // `work`; journalled either way.
    template <typename Describe, typename Work>
    uint32_t Call(std::string_view name, const char* key, const char* value, Describe describe, Work work);
    // The same on an open device (and its table).
    template <typename Describe, typename Work>
    uint32_t DeviceCall(std::string_view name, I1_DeviceHandle handle, Needs needs, const char* key,
                        const char* value, Describe describe, Work work);
    // A call answering a value rather than a result code.
    template <typename Work>
    int32_t ValueCall(std::string_view name, I1_DeviceHandle handle, Work work);
    const FailureRule* Count(std::string_view function, const char* key = nullptr,
                             const char* value = nullptr);
    uint32_t Inject(const FailureRule& rule, std::string_view function);
    std::optional<int32_t> InjectValue(const FailureRule* rule, std::string_view function);
    uint32_t Finish(JournalLine& line, std::string_view function, int64_t result);
    void AfterCall(std::string_view function);
    uint32_t SetError(uint32_t code, std::string text);

    Device* Find(I1_DeviceHandle handle);
    std::string DeviceName(I1_DeviceHandle handle);
    uint32_t Resolve(I1_DeviceHandle handle, Device*& device);
    uint32_t ResolveTable(I1_DeviceHandle handle, Device*& device);
    uint32_t CopyOut(const std::string& text, char* buffer, uint32_t* size, JournalLine& line);
    uint32_t WriteOption(Device& device, std::string_view key, const char* value);
    void ResetLibrary();
    void Pause(uint32_t Delays::*delay);
    void Measure(Device& device);
    void MeasureRow(Device& device, const Chart& chart, int32_t row, size_t attempt);
    uint32_t AskRow(const char* name, I1_ScanRowCallback callback, I1_DeviceHandle device, int32_t row,
                    void* context);
    void Deliver(size_t event);

    std::mutex mutex_;
    bool loaded_ = false;
    Scenario scenario_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<I1_DeviceHandle> handles_;  // every device, in scenario order
    std::vector<I1_DeviceHandle> listed_;   // the present ones, as I1_GetDevices hands them out
    OptionStore globalOptions_;
    uint32_t lastError_ = 0;
    std::string lastErrorText_;
    std::map<std::string, uint32_t, std::less<>> callCounts_;
    std::vector<uint32_t> ruleCounts_;
    bool tableExtensions_ = false;
    I1_DeviceEventHandler handler_ = nullptr;
    void* handlerContext_ = nullptr;
    bool timedEventsScheduled_ = false;
    Journal journal_;
    EventPump pump_;
};

}  // namespace i1sim
