#pragma once
// What the simulated eXact instrument does, read from the JSON scenario file. Every field has the
// value of the default instrument, so an absent file, or a file naming only a few keys, still gives
// a complete, connectable instrument.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulators/common/ScenarioCheck.h"

namespace exactsim {

using simscenario::Json;
// A scenario that cannot be used: unreadable, not JSON, an unknown key or a value of the wrong type.
using simscenario::ScenarioError;

// Result type of a library function, which decides what an injected failure returns.
enum class ResultKind { Bool, Int, Float, Text };

// Every library function by name, with its result type; nullptr for a name that is none of them.
const ResultKind* FunctionResultKind(const std::string& function);

// Percent values per spectral set; an absent set (null) is generated.
using SampleSpec = std::vector<std::optional<std::vector<float>>>;

// One entry of a status or progress sequence: the value is returned for `polls` reads, then the
// next entry follows; polls 0 holds the value until an operator action steps on. The last entry
// holds for good.
struct SequenceStep {
    int value = 0;
    int polls = 0;
};

struct Failure {
    std::string function;
    std::optional<std::string> arg;  // only calls whose first text argument is exactly this
    std::vector<int> calls;          // 1-based numbers of the matching calls that fail
    int from = 1;                    // with no `calls`: every matching call from this one on
    std::optional<Json> result;      // returned in place of the real result
    int code = 100;
    std::optional<std::string> text;  // default: "<function> failed"
};

struct Action {
    std::optional<std::string> after;  // fire after this call (else: after the library's first call)
    std::optional<std::string> arg;    // ... counting only calls with this first text argument
    int count = 1;                     // ... the count-th such call
    int delayMs = 0;                   // ... and this much later
    std::string kind;  // measure, switch, unplug, replug, scanStep, scanStatus, calStep, calProgress
    Json source;       // the whole entry, for the journal and the parameters
};

struct Setting {
    std::string options;  // ';'-separated; empty accepts any value
    std::string value;
};

struct Scenario {
    std::vector<bool> connect{true};  // outcome of the 1st, 2nd, ... Connect; the last one holds
    int connectErrorCode = 1;
    std::string connectErrorText = "Instrument not found";
    std::string interfaceVersion = "1.2";
    std::string serialNumber = "XR-000123";
    std::vector<std::string> spectralSets{"M0", "M1", "M2", "M3"};
    std::optional<int> spectralSetCount;  // reported count, when it should differ from the names
    std::vector<int> wavelengths;         // default 400, 410, ..., 700
    std::vector<std::pair<std::string, Setting>> settings;
    std::vector<SampleSpec> samples;              // spot measurements in the order they are taken
    std::map<std::string, std::string> commands;  // Execute replies that replace the built-in ones
    std::vector<Failure> failures;
    int switchPosition = 0;
    bool m0m1Compliant = true;

    std::string calSteps = "White;Black";
    std::string calMode = "Instrument";
    int calStatus = 0;
    std::string calStatusText = "OK";
    std::vector<SequenceStep> calProgress{{1, 2}, {0, 0}};
    std::map<std::string, std::vector<SequenceStep>> calStepProgress;

    bool scanSupported = true;
    std::optional<int> scanCount;  // default: the patch count of the last ScanConfig
    std::vector<SequenceStep> scanSequence{{1, 2}, {2, 3}, {3, 0}};
    std::vector<SequenceStep> substrateSequence{{5, 1}, {1, 1}, {5, 1}, {0, 0}};
    std::vector<std::vector<std::optional<std::string>>> scanData;  // patch, then set

    std::vector<Action> actions;
};

Scenario DefaultScenario();
// Reads and checks a scenario text; throws ScenarioError naming the offending place.
Scenario ParseScenario(const std::string& text);
Scenario LoadScenario(const std::string& path);

// Parses a sample: one entry per spectral set, each an array of percent values or null.
SampleSpec ParseSample(const Json& node, const std::string& where);

}  // namespace exactsim
