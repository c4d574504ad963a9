/*
 * Reads a simulator scenario from JSON into a Scenario. It starts from DefaultScenario and
 * overwrites only the members the file gives. Every object passes CheckObject first, so an unknown
 * member fails before any value is read, and each value goes through the simscenario checks, whose
 * errors name its place. The library's functions and their result kinds come from EXactApi.h's
 * EXACT_FUNCTIONS list. That way failures and actions can name only exported functions, and an
 * injected result is checked against that function's kind. ParseScenario calls its helpers for
 * sequences, failures, actions, samples, calibration and scan in a fixed order.
 */
#include "simulators/exact/Scenario.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

#include "vendor/exact/EXactApi.h"

namespace exactsim {

namespace {

// The kind of a library function's result, which an injected failure returns in its place.
template <typename Result>
constexpr ResultKind KindOf() {
    if constexpr (std::is_same_v<Result, bool>) {
        return ResultKind::Bool;
    } else if constexpr (std::is_same_v<Result, int>) {
        return ResultKind::Int;
    } else if constexpr (std::is_same_v<Result, float>) {
        return ResultKind::Float;
    } else {
        // Resolved at compile time: an exported function with any other result type stops the
        // build here.
        static_assert(std::is_same_v<Result, const char*>, "a result type the scenarios cannot inject");
        return ResultKind::Text;
    }
}

// EXactApi.h's list, each function with the kind of its result.
const std::map<std::string, ResultKind>& Functions() {
// Each list entry expands to {"Name", kind}, giving one map entry per exported function. As a
// function-local static, the map is built once, on first use.
#define EXACTSIM_FUNCTION(result, name, parameters, arguments) {#name, KindOf<result>()},
    static const std::map<std::string, ResultKind> functions{EXACT_FUNCTIONS(EXACTSIM_FUNCTION)};
#undef EXACTSIM_FUNCTION
    return functions;
}

// The operator actions a "do" member may name; ParseAction refuses any other.
const std::vector<std::string> kActionKinds{"measure",  "switch",     "unplug",  "replug",
                                            "scanStep", "scanStatus", "calStep", "calProgress"};

using simscenario::Bool;
using simscenario::Fail;
using simscenario::Key;
using simscenario::List;
using simscenario::Text;

void CheckObject(const Json& node, const std::string& where, std::initializer_list<const char*> allowed) {
    // The root's place is empty, which would make its errors start with ": ", so they name
    // "scenario" instead. Key still builds bare top-level places such as "connect" from the empty
    // place.
    simscenario::CheckMembers(node, where.empty() ? "scenario" : where, allowed);
}

// Every int in a scenario must fit int32_t; larger values fail as out of range.
int Int(const Json& value, const std::string& where) { return simscenario::Int32(value, where); }

float Float(const Json& value, const std::string& where) {
    // Any JSON number, integer or not, is accepted and narrowed to float.
    return static_cast<float>(simscenario::Number(value, where));
}

// Reads steps that each carry valueKey and an optional polls count, which is 0 when absent.
// Example with "status": [{"status": 1, "polls": 2}, {"status": 0}] gives the steps {1, 2} and {0,
// 0}.
std::vector<SequenceStep> Sequence(const Json& value, const std::string& where, const char* valueKey) {
    auto steps = List<SequenceStep>(value, where, [&](const Json& entry, const std::string& at) {
        CheckObject(entry, at, {valueKey, "polls"});
        if (!entry.contains(valueKey)) Fail(Key(at, valueKey), "is missing");
        SequenceStep step{Int(entry[valueKey], Key(at, valueKey)), 0};
        if (entry.contains("polls")) step.polls = Int(entry["polls"], Key(at, "polls"));
        // Checked after the optional read, so an absent polls stays 0 and passes.
        if (step.polls < 0) Fail(Key(at, "polls"), "must not be negative");
        return step;
    });
    // An empty list is refused, so a sequence that is given always has a first step.
    if (steps.empty()) Fail(where, "must hold at least one entry");
    return steps;
}

// Only checks the type, throwing on a mismatch; the caller stores the value as raw JSON.
void CheckResult(const Json& result, ResultKind kind, const std::string& where) {
    switch (kind) {
        case ResultKind::Bool:
            Bool(result, where);
            break;
        case ResultKind::Int:
            Int(result, where);
            break;
        case ResultKind::Float:
            Float(result, where);
            break;
        case ResultKind::Text:
            Text(result, where);
            break;
    }
}

Failure ParseFailure(const Json& node, const std::string& where) {
    CheckObject(node, where, {"function", "arg", "calls", "from", "result", "code", "text"});
    if (!node.contains("function")) Fail(Key(where, "function"), "is missing");
    Failure failure;
    failure.function = Text(node["function"], Key(where, "function"));
    // Looked up before the other members, so kind is non-null for the rest of the function; a name
    // the API lacks fails here.
    const ResultKind* kind = FunctionResultKind(failure.function);
    if (kind == nullptr) Fail(Key(where, "function"), "is no library function: " + failure.function);
    if (failure.function == "GetLastErrorCode" || failure.function == "GetLastErrorString")
        Fail(Key(where, "function"), "the error functions cannot fail");
    if (node.contains("arg")) failure.arg = Text(node["arg"], Key(where, "arg"));
    if (node.contains("calls"))
        failure.calls =
            List<int>(node["calls"], Key(where, "calls"), [](const Json& v, const std::string& at) {
                const int n = Int(v, at);
                // Example: "calls": [1, 3] names call numbers 1 and 3; 0 and negative numbers are
                // refused.
                if (n < 1) Fail(at, "call numbers start at 1");
                return n;
            });
    if (node.contains("from")) failure.from = Int(node["from"], Key(where, "from"));
    if (node.contains("result")) {
        CheckResult(node["result"], *kind, Key(where, "result"));
        // Kept as JSON rather than converted, because its type depends on the function's kind
        // checked just above.
        failure.result = node["result"];
    }
    if (node.contains("code")) failure.code = Int(node["code"], Key(where, "code"));
    if (node.contains("text")) failure.text = Text(node["text"], Key(where, "text"));
    return failure;
}

Action ParseAction(const Json& node, const std::string& where) {
    CheckObject(node, where,
                {"after", "arg", "count", "delay", "do", "position", "sample", "afterCheck", "code", "text",
                 "status"});
    Action action;
    // The whole node is kept, so members that are checked but not stored below (position, status,
    // code, text, afterCheck, sample) remain in source.
    action.source = node;
    if (!node.contains("do")) Fail(Key(where, "do"), "is missing");
    action.kind = Text(node["do"], Key(where, "do"));
    if (std::find(kActionKinds.begin(), kActionKinds.end(), action.kind) == kActionKinds.end())
        Fail(Key(where, "do"), "is no operator action: " + action.kind);
    if (node.contains("after")) {
        action.after = Text(node["after"], Key(where, "after"));
        if (FunctionResultKind(*action.after) == nullptr)
            Fail(Key(where, "after"), "is no library function: " + *action.after);
    }
    if (node.contains("arg")) action.arg = Text(node["arg"], Key(where, "arg"));
    if (node.contains("count")) action.count = Int(node["count"], Key(where, "count"));
    // Checked outside the if, so it also covers the count an Action starts with.
    if (action.count < 1) Fail(Key(where, "count"), "call numbers start at 1");
    if (node.contains("delay")) action.delayMs = Int(node["delay"], Key(where, "delay"));
    if (action.delayMs < 0) Fail(Key(where, "delay"), "must not be negative");

    // Makes a member required for one kind and checks that it is an int32; the value is discarded
    // here and stays in source.
    const auto need = [&](const char* key) {
        if (!node.contains(key)) Fail(Key(where, key), "is missing for " + action.kind);
        Int(node[key], Key(where, key));
    };
    if (action.kind == "switch") need("position");
    if (action.kind == "scanStatus") need("status");
    if (action.kind == "calProgress") need("code");
    // afterCheck, code and text are type-checked here only for unplug; calProgress checks code
    // through need.
    if (action.kind == "unplug") {
        if (node.contains("afterCheck")) Bool(node["afterCheck"], Key(where, "afterCheck"));
        if (node.contains("code")) Int(node["code"], Key(where, "code"));
        if (node.contains("text")) Text(node["text"], Key(where, "text"));
    }
    // The sample is checked through ParseSample; its result is discarded, and the raw member stays
    // in source.
    if (node.contains("sample")) ParseSample(node["sample"], Key(where, "sample"));
    return action;
}

void ParseCalibration(const Json& node, Scenario& s) {
    const std::string where = "calibration";
    CheckObject(node, where, {"steps", "mode", "status", "statusText", "progress", "stepProgress"});
    // Each member overwrites only its own field, so absent ones keep the defaults in s.
    if (node.contains("steps")) s.calSteps = Text(node["steps"], Key(where, "steps"));
    if (node.contains("mode")) s.calMode = Text(node["mode"], Key(where, "mode"));
    if (node.contains("status")) s.calStatus = Int(node["status"], Key(where, "status"));
    if (node.contains("statusText")) s.calStatusText = Text(node["statusText"], Key(where, "statusText"));
    if (node.contains("progress")) s.calProgress = Sequence(node["progress"], Key(where, "progress"), "code");
    if (node.contains("stepProgress")) {
        const std::string at = Key(where, "stepProgress");
        // Each step name maps to its own progress sequence, placed as
        // "calibration.stepProgress.<name>".
        if (!node["stepProgress"].is_object()) Fail(at, "must be an object");
        for (const auto& [step, sequence] : node["stepProgress"].items())
            s.calStepProgress[step] = Sequence(sequence, Key(at, step), "code");
    }
}

void ParseScan(const Json& node, Scenario& s) {
    const std::string where = "scan";
    CheckObject(node, where, {"supported", "count", "sequence", "substrate", "data"});
    if (node.contains("supported")) s.scanSupported = Bool(node["supported"], Key(where, "supported"));
    if (node.contains("count")) s.scanCount = Int(node["count"], Key(where, "count"));
    if (node.contains("sequence"))
        s.scanSequence = Sequence(node["sequence"], Key(where, "sequence"), "status");
    if (node.contains("substrate"))
        s.substrateSequence = Sequence(node["substrate"], Key(where, "substrate"), "status");
    // A list of patches, each a list of texts in which null gives nullopt: [["a", null]] gives one
    // patch holding "a" and nullopt.
    if (node.contains("data"))
        s.scanData = List<std::vector<std::optional<std::string>>>(
            node["data"], Key(where, "data"), [](const Json& patch, const std::string& at) {
                return List<std::optional<std::string>>(
                    patch, at, [](const Json& text, const std::string& at2) -> std::optional<std::string> {
                        if (text.is_null()) return std::nullopt;
                        return Text(text, at2);
                    });
            });
}

}  // namespace

// Points into the static map, so the pointer stays valid for the program's life; nullptr for an
// unknown name.
const ResultKind* FunctionResultKind(const std::string& function) {
    const auto found = Functions().find(function);
    return found == Functions().end() ? nullptr : &found->second;
}

SampleSpec ParseSample(const Json& node, const std::string& where) {
    // Each set is null, giving nullopt, or a list of numbers narrowed to float: [[0.5, 1], null]
    // gives two sets, the second nullopt.
    return List<std::optional<std::vector<float>>>(
        node, where, [](const Json& set, const std::string& at) -> std::optional<std::vector<float>> {
            if (set.is_null()) return std::nullopt;
            return List<float>(set, at, [](const Json& v, const std::string& at2) { return Float(v, at2); });
        });
}

Scenario DefaultScenario() {
    Scenario s;
    // 31 entries, 400 to 700 in steps of 10.
    for (int nm = 400; nm <= 700; nm += 10) s.wavelengths.push_back(nm);
    // Each setting pairs a semicolon-separated option list with its current value.
    s.settings = {{"Illuminant", {"D50;D65;A;F2", "D50"}},
                  {"Observer", {"2;10", "2"}},
                  {"Aperture", {"1.5mm;2mm;4mm;6mm", "4mm"}}};
    return s;
}

Scenario ParseScenario(const std::string& text) {
    const Json root = simscenario::Parse(text);
    CheckObject(root, "",
                {"connect", "connectError", "interfaceVersion", "serialNumber", "spectralSets",
                 "spectralSetCount", "wavelengths", "settings", "samples", "commands", "failures",
                 "switchPosition", "m0m1Compliant", "calibration", "scan", "actions"});
    // The defaults are built only after every top-level member has passed the check, so an unknown
    // member fails before any work.
    Scenario s = DefaultScenario();
    if (root.contains("connect")) {
        // Outcomes are kept in the order written; an empty list is refused below.
        s.connect = List<bool>(root["connect"], "connect",
                               [](const Json& v, const std::string& at) { return Bool(v, at); });
        if (s.connect.empty()) Fail("connect", "must hold at least one outcome");
    }
    if (root.contains("connectError")) {
        const Json& e = root["connectError"];
        CheckObject(e, "connectError", {"code", "text"});
        if (e.contains("code")) s.connectErrorCode = Int(e["code"], "connectError.code");
        if (e.contains("text")) s.connectErrorText = Text(e["text"], "connectError.text");
    }
    if (root.contains("interfaceVersion"))
        s.interfaceVersion = Text(root["interfaceVersion"], "interfaceVersion");
    if (root.contains("serialNumber")) s.serialNumber = Text(root["serialNumber"], "serialNumber");
    if (root.contains("spectralSets"))
        s.spectralSets = List<std::string>(root["spectralSets"], "spectralSets",
                                           [](const Json& v, const std::string& at) { return Text(v, at); });
    if (root.contains("spectralSetCount"))
        s.spectralSetCount = Int(root["spectralSetCount"], "spectralSetCount");
    if (root.contains("wavelengths"))
        s.wavelengths = List<int>(root["wavelengths"], "wavelengths",
                                  [](const Json& v, const std::string& at) { return Int(v, at); });
    if (root.contains("settings")) {
        const Json& settings = root["settings"];
        if (!settings.is_object()) Fail("settings", "must be an object");
        // A settings object that is given replaces the defaults entirely rather than merging with
        // them. Its order follows the file, because Json keeps member order.
        s.settings.clear();
        for (const auto& [name, entry] : settings.items()) {
            const std::string at = Key("settings", name);
            CheckObject(entry, at, {"options", "value"});
            Setting setting;
            if (entry.contains("options")) setting.options = Text(entry["options"], Key(at, "options"));
            if (entry.contains("value")) setting.value = Text(entry["value"], Key(at, "value"));
            // A setting without options or value keeps what a new Setting holds for that field.
            s.settings.emplace_back(name, setting);
        }
    }
    if (root.contains("samples"))
        s.samples = List<SampleSpec>(root["samples"], "samples",
                                     [](const Json& v, const std::string& at) { return ParseSample(v, at); });
    if (root.contains("commands")) {
        const Json& commands = root["commands"];
        if (!commands.is_object()) Fail("commands", "must be an object");
        // Replies are keyed by the command text, and every reply must be a text.
        for (const auto& [command, reply] : commands.items())
            s.commands[command] = Text(reply, Key("commands", command));
    }
    // ParseFailure serves directly as List's reader for each item.
    if (root.contains("failures")) s.failures = List<Failure>(root["failures"], "failures", ParseFailure);
    if (root.contains("switchPosition")) s.switchPosition = Int(root["switchPosition"], "switchPosition");
    if (root.contains("m0m1Compliant")) s.m0m1Compliant = Bool(root["m0m1Compliant"], "m0m1Compliant");
    // Both write into s in place, so defaults survive for the members the file leaves out.
    if (root.contains("calibration")) ParseCalibration(root["calibration"], s);
    if (root.contains("scan")) ParseScan(root["scan"], s);
    if (root.contains("actions")) s.actions = List<Action>(root["actions"], "actions", ParseAction);
    return s;
}

// ReadFile and ParseScenario both throw ScenarioError, so an unreadable file and bad content are
// reported the same way.
Scenario LoadScenario(const std::string& path) { return ParseScenario(simscenario::ReadFile(path)); }

}  // namespace exactsim
