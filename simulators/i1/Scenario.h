#pragma once
// What a simulated instrument does, as read from a scenario file (or the default instrument).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace i1sim {

// Samples per result index key; a key left out gets the measurement's default count. Both maps
// are searched with the C strings and views the library calls carry, without a string made of them.
using SampleCounts = std::map<std::string, int32_t, std::less<>>;
using OptionStore = std::map<std::string, std::string, std::less<>>;

// "After the call-th call of function has returned."
struct CallTrigger {
    std::string function;
    uint32_t call = 1;
};

struct FailureRule {
    std::string function;
    std::vector<uint32_t> calls;  // 1-based numbers of the matching calls; empty: every one
    std::optional<std::string> key;
    std::optional<std::string> value;
    std::optional<uint32_t> error;
    std::optional<std::string> text;
    std::optional<int64_t> result;
};

struct ScheduledEvent {
    std::optional<uint32_t> code;  // none: only the status changes
    uint32_t device = 0;
    uint32_t delayMs = 0;
    std::optional<CallTrigger> after;  // none: counted from the handler's registration
    std::optional<int32_t> status;
    std::optional<bool> present;
};

struct CalibrationDrop {
    CallTrigger after;
    std::string timeLeft;
};

struct TriggerSamples {
    uint32_t call = 1;
    SampleCounts samples;
};

struct RowAttempts {
    int32_t row = 0;
    std::vector<SampleCounts> attempts;  // the last one repeats
};

struct Position {
    float x = 0;
    float y = 0;
};

struct DeviceScenario {
    bool table = true;
    bool present = true;  // listed by I1_GetDevices
    OptionStore options;
    int32_t closedStatus = 5;
    int32_t openStatus = 15;
    std::string afterCalibrate = "1800";
    std::vector<CalibrationDrop> drops;
    SampleCounts samples;
    std::vector<TriggerSamples> triggers;
    std::vector<RowAttempts> rows;
    Position position;
    Position home;
    Position tableSize{340, 260};
};

struct Delays {
    uint32_t calibrateMs = 20;
    uint32_t measureMs = 10;
    uint32_t moveMs = 10;
    uint32_t rowMs = 10;
};

struct Scenario {
    std::vector<DeviceScenario> devices;
    OptionStore globalOptions;
    std::vector<FailureRule> failures;
    std::vector<ScheduledEvent> events;
    Delays delays;
};

// One i1Pro on an i1iO table, nothing scripted.
Scenario DefaultScenario();
// Reads a scenario text. Unknown members and wrong types raise std::runtime_error naming the place,
// so a mistyped scenario never silently runs as the default instrument.
Scenario ParseScenario(const std::string& text);

// Names of the library functions a scenario may refer to.
bool IsLibraryFunction(const std::string& name);
bool IsOptionFunction(const std::string& name);

}  // namespace i1sim
