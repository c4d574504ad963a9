/*
 * Turns a scenario text into a Scenario for the i1 simulator. ParseScenario starts from
 * DefaultScenario and replaces or extends each top-level part it finds. The Read* helpers check
 * each object's member names with CheckMembers, convert the values and fail with the dotted path
 * of the offending member. Each device starts from DefaultDevice, so a device object only states
 * what differs from the default. Option values are stored as text whatever their JSON type, and
 * function names in triggers and failure rules are checked against the list built from I1Api.h.
 */
#include "Scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include "simulators/common/ScenarioCheck.h"
#include "vendor/i1/I1Api.h"

namespace i1sim {
namespace {

using json = simscenario::Json;

// The functions of both libraries by their C names, from I1Api.h's lists.
#define I1SIM_NAME(result, name, parameters, arguments) "I1_" #name,
// Expanding both lists with I1SIM_NAME gives one string literal per function: an entry whose name
// is GetOption becomes "I1_GetOption". IsLibraryFunction searches this array.
const char* const kFunctions[] = {I1_PRO_FUNCTIONS(I1SIM_NAME) I1_IO_FUNCTIONS(I1SIM_NAME)};
#undef I1SIM_NAME

// Options every device starts with, on a table or not. The values are text, like those read from a
// scenario.
OptionStore InstrumentOptions() {
    return {{"SerialNumber", "1234567"},
            {"MeasurementMode", "ReflectanceSpot"},
            {"AvailableMeasurementModes",
             "ReflectanceSpot;DualReflectanceSpot;ReflectanceScan;DualReflectanceScan"},
            {"ResultIndexKey", "M0"},
            {"AvailableResultIndexesKey", "M0;M1;M2"},
            {"TimeUntilCalibrationExpire", "0"},
            {"PrecisionCalibration", "0"},
            {"RecognitionKey", "RecognitionBasic"},
            {"IndicatorLedKey", "IndicatorLedOff"}};
}

OptionStore TableOptions() {
    return {{"I1T_SerialNumber", "7654321"},
            {"I1T_FirmwareVersion", "515"},
            {"I1T_HoldPosition", "0"},
            {"I1T_EnableElectrostaticFoil", "0"},
            {"I1T_EnableElectrostaticFoilButton", "0"},
            {"I1T_IsVisorCoordinate", "0"},
            {"I1T MoveSpeed", "3"},
            {"I1T_DevicePath", "usb-1-4"},
            {"I1T_ScanSpeed", "5"},
            {"I1T_PatchLength", "6"},
            {"I1T_SuggestedMinScanSpeed", "2"},
            {"I1T_SuggestedMaxScanSpeed", "10"},
            {"I1T_ScanChartGapSize", "2"},
            {"I1T_ScanChartScanSpeed", "5"}};
}

// std::map::merge leaves in the source any key the target already has; the two sets share no key,
// so every table option is added. A device without a table gets statuses 1 and 3 instead of the
// struct's 5 and 15.
DeviceScenario DefaultDevice(bool table) {
    DeviceScenario device;
    device.table = table;
    device.options = InstrumentOptions();
    if (table) {
        device.options.merge(TableOptions());
    } else {
        device.closedStatus = 1;
        device.openStatus = 3;
    }
    return device;
}

using simscenario::Bool;
using simscenario::CheckMembers;
using simscenario::Fail;
using simscenario::Integer;
using simscenario::List;
using simscenario::Member;
using simscenario::Uint32;

// Option values may be given as JSON texts or numbers; numbers become their shortest text.
std::string Text(const json& value, const std::string& where) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    // std::to_chars without a format writes the shortest text that reads back as the same double,
    // so 0.5 gives "0.5" and not "0.500000".
    if (value.is_number_float()) {
        char buffer[64];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>()).ptr;
        return std::string(buffer, end);
    }
    // Booleans become "1" or "0", the form the default flag options use.
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    Fail(where, "must be a text or a number");
}

// Exactly two numbers are accepted, narrowed to float: [120, 45.5] gives x 120 and y 45.5.
Position ReadPosition(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        Fail(where, "must be [x, y]");
    return {value[0].get<float>(), value[1].get<float>()};
}

// Writes into the given store, so named keys override their defaults and unnamed defaults stay.
void ReadOptions(const json& value, const std::string& where, OptionStore& store) {
    if (!value.is_object()) Fail(where, "must be an object");
    for (const auto& [key, member] : value.items()) store[key] = Text(member, where + "." + key);
}

// Each count must lie in 0..100000. Keys are not checked against AvailableResultIndexesKey.
SampleCounts ReadCounts(const json& value, const std::string& where) {
    if (!value.is_object()) Fail(where, "must be an object of counts per result index key");
    SampleCounts counts;
    for (const auto& [key, member] : value.items())
        counts[key] = int32_t(Integer(member, where + "." + key, 0, 100000));
    return counts;
}

std::string FunctionName(const json& value, const std::string& where) {
    if (!value.is_string() || !IsLibraryFunction(value.get<std::string>()))
        Fail(where, "must name one of the library functions");
    return value.get<std::string>();
}

// Reads afterCall and call from the enclosing object, so the callers check its member names and
// make sure afterCall is present. Without call, the trigger fires after the first call returns.
CallTrigger ReadTrigger(const json& object, const std::string& where) {
    CallTrigger trigger;
    trigger.function = FunctionName(object.at("afterCall"), where + ".afterCall");
    if (auto call = Member(object, "call"))
        trigger.call = uint32_t(Integer(*call, where + ".call", 1, UINT32_MAX));
    return trigger;
}

// timeLeft goes through Text, so 600 and "600" give the same drop.
CalibrationDrop ReadDrop(const json& value, const std::string& where) {
    CheckMembers(value, where, {"afterCall", "call", "timeLeft"});
    if (!Member(value, "afterCall") || !Member(value, "timeLeft"))
        Fail(where, "needs afterCall and timeLeft");
    return {ReadTrigger(value, where), Text(value["timeLeft"], where + ".timeLeft")};
}

// timeLeft is written straight into TimeUntilCalibrationExpire. ReadDevice reads calibration after
// options, so this value wins over one given in options.
void ReadCalibration(const json& value, const std::string& where, DeviceScenario& device) {
    CheckMembers(value, where, {"timeLeft", "afterCalibrate", "drops"});
    if (auto v = Member(value, "timeLeft"))
        device.options["TimeUntilCalibrationExpire"] = Text(*v, where + ".timeLeft");
    if (auto v = Member(value, "afterCalibrate")) device.afterCalibrate = Text(*v, where + ".afterCalibrate");
    if (auto v = Member(value, "drops")) device.drops = List<CalibrationDrop>(*v, where + ".drops", ReadDrop);
}

TriggerSamples ReadTriggerSamples(const json& value, const std::string& where) {
    CheckMembers(value, where, {"call", "samples"});
    if (!Member(value, "call") || !Member(value, "samples")) Fail(where, "needs call and samples");
    return {uint32_t(Integer(value["call"], where + ".call", 1, UINT32_MAX)),
            ReadCounts(value["samples"], where + ".samples")};
}

// An empty attempts list fails because the last attempt is the one that repeats, so there must be
// at least one.
RowAttempts ReadRow(const json& value, const std::string& where) {
    CheckMembers(value, where, {"row", "attempts"});
    if (!Member(value, "row") || !Member(value, "attempts")) Fail(where, "needs row and attempts");
    RowAttempts row{int32_t(Integer(value["row"], where + ".row", 0, INT32_MAX)),
                    List<SampleCounts>(value["attempts"], where + ".attempts", ReadCounts)};
    if (row.attempts.empty()) Fail(where + ".attempts", "must not be empty");
    return row;
}

// table is read first because it chooses the defaults that every other member then modifies.
DeviceScenario ReadDevice(const json& value, const std::string& where) {
    CheckMembers(value, where,
                 {"table", "present", "options", "status", "calibration", "samples", "triggers", "rows",
                  "position", "home", "tableSize"});
    bool table = true;
    if (auto v = Member(value, "table")) table = Bool(*v, where + ".table");
    DeviceScenario device = DefaultDevice(table);
    if (auto v = Member(value, "present")) device.present = Bool(*v, where + ".present");
    if (auto v = Member(value, "options")) ReadOptions(*v, where + ".options", device.options);
    // Either status may be given alone; the other keeps its value from DefaultDevice.
    if (auto v = Member(value, "status")) {
        CheckMembers(*v, where + ".status", {"closed", "open"});
        if (auto s = Member(*v, "closed"))
            device.closedStatus = int32_t(Integer(*s, where + ".status.closed", INT32_MIN, INT32_MAX));
        if (auto s = Member(*v, "open"))
            device.openStatus = int32_t(Integer(*s, where + ".status.open", INT32_MIN, INT32_MAX));
    }
    if (auto v = Member(value, "calibration")) ReadCalibration(*v, where + ".calibration", device);
    if (auto v = Member(value, "samples")) device.samples = ReadCounts(*v, where + ".samples");
    if (auto v = Member(value, "triggers"))
        device.triggers = List<TriggerSamples>(*v, where + ".triggers", ReadTriggerSamples);
    if (auto v = Member(value, "rows")) device.rows = List<RowAttempts>(*v, where + ".rows", ReadRow);
    if (auto v = Member(value, "position")) device.position = ReadPosition(*v, where + ".position");
    if (auto v = Member(value, "home")) device.home = ReadPosition(*v, where + ".home");
    if (auto v = Member(value, "tableSize")) device.tableSize = ReadPosition(*v, where + ".tableSize");
    return device;
}

// call may be one number or an array of them, each at least 1. The result range spans both int32
// and uint32 values, which an int64 holds.
FailureRule ReadFailure(const json& value, const std::string& where) {
    CheckMembers(value, where, {"function", "call", "key", "value", "error", "text", "result"});
    if (!Member(value, "function")) Fail(where, "needs function");
    FailureRule rule;
    rule.function = FunctionName(value["function"], where + ".function");
    if (auto v = Member(value, "call")) {
        if (v->is_array())
            rule.calls = List<uint32_t>(*v, where + ".call", [](const json& n, const std::string& w) {
                return uint32_t(Integer(n, w, 1, UINT32_MAX));
            });
        else
            rule.calls.push_back(uint32_t(Integer(*v, where + ".call", 1, UINT32_MAX)));
    }
    // Handles both filters alike; the conditional picks the member to assign. {"function":
    // "I1_GetOption", "key": "SerialNumber"} sets only key, while the same key with a function
    // outside IsOptionFunction's four fails.
    for (const char* filter : {"key", "value"}) {
        auto v = Member(value, filter);
        if (!v) continue;
        if (!IsOptionFunction(rule.function))
            Fail(where, std::string(filter) + " applies to option functions only");
        (std::string(filter) == "key" ? rule.key : rule.value) = Text(*v, where + "." + filter);
    }
    if (auto v = Member(value, "error")) rule.error = Uint32(*v, where + ".error");
    if (auto v = Member(value, "text")) rule.text = Text(*v, where + ".text");
    if (auto v = Member(value, "result")) rule.result = Integer(*v, where + ".result", INT32_MIN, UINT32_MAX);
    return rule;
}

// An event must carry a code, a status or present; delayMs and device alone are rejected. The
// device index is checked in ParseScenario, where the device list is known.
ScheduledEvent ReadEvent(const json& value, const std::string& where) {
    CheckMembers(value, where, {"code", "device", "delayMs", "afterCall", "call", "status", "present"});
    ScheduledEvent event;
    if (auto v = Member(value, "code")) event.code = Uint32(*v, where + ".code");
    if (auto v = Member(value, "device")) event.device = Uint32(*v, where + ".device");
    if (auto v = Member(value, "delayMs")) event.delayMs = Uint32(*v, where + ".delayMs");
    // A call without afterCall is refused rather than ignored.
    if (Member(value, "afterCall"))
        event.after = ReadTrigger(value, where);
    else if (Member(value, "call"))
        Fail(where, "call needs afterCall");
    if (auto v = Member(value, "status"))
        event.status = int32_t(Integer(*v, where + ".status", INT32_MIN, INT32_MAX));
    if (auto v = Member(value, "present")) event.present = Bool(*v, where + ".present");
    if (!event.code && !event.status && !event.present) Fail(where, "needs a code, a status or present");
    return event;
}

Delays ReadDelays(const json& value, const std::string& where) {
    CheckMembers(value, where, {"calibrateMs", "measureMs", "moveMs", "rowMs"});
    Delays delays;
    if (auto v = Member(value, "calibrateMs")) delays.calibrateMs = Uint32(*v, where + ".calibrateMs");
    if (auto v = Member(value, "measureMs")) delays.measureMs = Uint32(*v, where + ".measureMs");
    if (auto v = Member(value, "moveMs")) delays.moveMs = Uint32(*v, where + ".moveMs");
    if (auto v = Member(value, "rowMs")) delays.rowMs = Uint32(*v, where + ".rowMs");
    return delays;
}

OptionStore DefaultGlobalOptions() { return {{"SDKVersion", "4.2.6"}, {"I1T_SDKVersion", "1.4.1"}}; }

}  // namespace

bool IsLibraryFunction(const std::string& name) {
    return std::any_of(std::begin(kFunctions), std::end(kFunctions),
                       [&](const char* f) { return name == f; });
}

// These four are the only functions whose failure rules may filter by key or value.
bool IsOptionFunction(const std::string& name) {
    return name == "I1_SetGlobalOption" || name == "I1_GetGlobalOption" || name == "I1_GetOption" ||
           name == "I1_SetOption";
}

Scenario DefaultScenario() {
    Scenario scenario;
    scenario.devices.push_back(DefaultDevice(true));
    scenario.globalOptions = DefaultGlobalOptions();
    return scenario;
}

// Starting from DefaultScenario means a missing "devices" keeps the default device, while a given
// list replaces it entirely. globalOptions is added onto the defaults.
Scenario ParseScenario(const std::string& text) {
    const json root = simscenario::Parse(text);
    CheckMembers(root, "scenario", {"devices", "globalOptions", "failures", "events", "delays"});
    Scenario scenario = DefaultScenario();
    if (auto v = Member(root, "devices")) scenario.devices = List<DeviceScenario>(*v, "devices", ReadDevice);
    if (auto v = Member(root, "globalOptions")) {
        ReadOptions(*v, "globalOptions", scenario.globalOptions);
        // These names are refused so that a scenario cannot store a value under them.
        for (const char* computed : {"LastError", "LastErrorText", "Reset"})
            if (scenario.globalOptions.count(computed))
                Fail("globalOptions", std::string(computed) + " cannot be set");
    }
    if (auto v = Member(root, "failures")) scenario.failures = List<FailureRule>(*v, "failures", ReadFailure);
    if (auto v = Member(root, "events")) scenario.events = List<ScheduledEvent>(*v, "events", ReadEvent);
    // Runs after both lists are read. With "devices": [], every event fails, since device defaults
    // to 0.
    for (size_t i = 0; i < scenario.events.size(); ++i)
        if (scenario.events[i].device >= scenario.devices.size())
            Fail("events[" + std::to_string(i) + "].device", "no such device");
    if (auto v = Member(root, "delays")) scenario.delays = ReadDelays(*v, "delays");
    return scenario;
}

}  // namespace i1sim
