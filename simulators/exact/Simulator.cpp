/*
 * Carries out every library function of the simulated instrument, each through Call, which takes
 * the one lock, fires operator actions that have fallen due, writes the journal line, counts the
 * call, and then either applies an injected failure or runs the function's body before firing
 * actions this call triggers. The per-function and per-argument call counts in calls_ drive both
 * injected failures and triggered actions. Measurements go into stored_, with current_ choosing
 * the one read out unless a started scan takes over the spot reading. Scan status and calibration
 * progress are Sequence objects that polls advance and actions step or restart.
 */
#include "simulators/exact/Simulator.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "simulators/exact/Spectra.h"

namespace exactsim {

namespace {

// Error codes of the simulated library (see the simulator's README).
constexpr int kNotConnected = 2;
constexpr int kUnknownCommand = 3;
constexpr int kInvalidArgument = 4;
constexpr int kInstrumentLost = 5;
constexpr int kScanUnsupported = 6;
// Set only by Connect when the scenario file failed to load, so every connection attempt reports
// that failure.
constexpr int kScenarioBroken = 99;

// A null text argument becomes the empty string, both for matching failures and actions and for
// the values the functions use.
std::string Str(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Journal form of a text argument: a blank, then a JSON string literal, so "Sample Clear All"
// gives the journal line Execute "Sample Clear All"; bytes that are not valid UTF-8 are replaced
// instead of throwing.
std::string JText(const char* text) {
    if (text == nullptr) return " null";
    return " " + Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JInt(int value) { return " " + std::to_string(value); }

// std::to_chars writes the shortest text that reads back as the same float, so 2.5f becomes "
// 2.5"; 32 bytes hold any float in that form.
std::string JFloat(float value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return " " + std::string(buffer, end);
}

// Always returns at least one piece: "" gives {""}, "White;Black" gives {"White", "Black"}, and
// two separators in a row give an empty piece between them.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

// The percent values of a scan text as a reader of ScanGetData takes them: the text without white
// space at its ends, one value between single blanks (0 for an empty piece or one that is no
// number), so that the spot reading of a scanned patch is what its scan text says.
std::vector<float> ScanValues(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // first was found, so find_last_not_of also finds a character and the length stays positive.
    const std::string trimmed = text.substr(first, text.find_last_not_of(blanks) + 1 - first);
    std::vector<float> values;
    for (const std::string& piece : Split(trimmed, ' ')) {
        float value = 0.0f;
        // A failed parse leaves value at 0, and a numeric prefix is taken on its own, so "  10.5
        // 20  30 " gives 10.5, 20, 0, 30, the double blank giving one empty piece.
        std::from_chars(piece.data(), piece.data() + piece.size(), value);
        values.push_back(value);
    }
    return values;
}

// `index` as a place in a list of `count` elements; none when it lies outside.
std::optional<std::size_t> Place(int index, std::size_t count) {
    // The sign is checked before the cast, so a negative index cannot wrap around to a large
    // unsigned place.
    if (index < 0 || static_cast<std::size_t>(index) >= count) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// Only a text that is wholly a decimal int within range counts: "2" gives 2, while "", " 2", "2x",
// "+2" and overflowing digits give none.
std::optional<int> WholeInt(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

// Restarts at the first entry; an empty list leaves the sequence inactive, so Read returns its
// idle value.
void Sequence::Start(std::vector<SequenceStep> steps) {
    steps_ = std::move(steps);
    index_ = 0;
    polls_ = 0;
    active_ = !steps_.empty();
}

// Does nothing while inactive or on the last entry, so an operator step can never run past the
// end.
void Sequence::Step() {
    if (active_ && index_ + 1 < steps_.size()) {
        ++index_;
        polls_ = 0;
    }
}

// The value returned is taken before the poll may step on. With the default scan sequence
// {1,2},{2,3},{3,0}, reads give 1, 1, 2, 2, 2, 3, 3, and so on.
int Sequence::Read(int idle) {
    if (!active_) return idle;
    const SequenceStep& step = steps_[index_];
    const int value = step.value;
    // The last entry holds for good, so its reads are not counted.
    if (step.polls > 0 && index_ + 1 < steps_.size() && ++polls_ >= step.polls) Step();
    return value;
}

Simulator& Simulator::Instance() {
    // Function-local static initialisation runs once even when several threads make the first call
    // together.
    static Simulator* const instance = new Simulator();
    return *instance;
}

Simulator::Simulator() : scenario_(DefaultScenario()), epoch_(Clock::now()) {
    // The journal is opened before the scenario is loaded so that a scenario error can be written
    // to it.
    if (const char* path = std::getenv("SENVOLA_SIM_JOURNAL"); path != nullptr && *path != '\0') {
        journal_ = std::fopen(path, "a");
        if (journal_ == nullptr) std::fprintf(stderr, "libeXact simulator: cannot open journal %s\n", path);
    }
    if (const char* path = std::getenv("SENVOLA_SIM_SCENARIO"); path != nullptr && *path != '\0') {
        try {
            scenario_ = LoadScenario(path);
        } catch (const ScenarioError& e) {
            // A broken scenario must not pass for a working instrument: it stays absent and every
            // Connect reports why.
            scenarioError_ = std::string("scenario ") + path + ": " + e.what();
            std::fprintf(stderr, "libeXact simulator: %s\n", scenarioError_->c_str());
            // The journal line starts with '#' like the operator action lines, which sets it apart
            // from the function-call lines.
            Journal("# " + *scenarioError_);
            present_ = false;
        }
    }
    // Copied from whichever scenario is in force, the loaded one or the default after a failed
    // load, because switch actions change the copy.
    switchPosition_ = scenario_.switchPosition;
    // Actions without `after` are timed from construction; the others get their due time only when
    // their triggering call happens. The stored pointers stay valid because scenario_.actions does
    // not change after this loop.
    for (const Action& action : scenario_.actions) {
        PendingAction pending{&action, std::nullopt};
        if (!action.after) pending.due = epoch_ + std::chrono::milliseconds(action.delayMs);
        actions_.push_back(pending);
    }
}

void Simulator::Journal(const std::string& line) {
    if (journal_ == nullptr) return;
    std::fputs(line.c_str(), journal_);
    std::fputc('\n', journal_);
    // Flushed after every line so the journal is complete up to the last call even if the process
    // ends abruptly.
    std::fflush(journal_);
}

int Simulator::CountCall(const std::string& function, const std::optional<std::string>& arg) const {
    // Without an argument the count covers every call of the function; with one, only calls whose
    // first text argument equals it.
    const auto found = calls_.find(arg ? function + '\n' + *arg : function);
    return found == calls_.end() ? 0 : found->second;
}

// Call has already counted the current call, so n is its 1-based number. With calls {2}, only the
// second matching call fails; with no calls and from 3, the third and every later one fail. The
// first matching entry in scenario order wins.
const Failure* Simulator::InjectedFailure(const std::string& function, const std::string& arg) const {
    for (const Failure& failure : scenario_.failures) {
        if (failure.function != function || (failure.arg && *failure.arg != arg)) continue;
        const int n = CountCall(function, failure.arg);
        const bool fails = failure.calls.empty() ? n >= failure.from
                                                 : std::find(failure.calls.begin(), failure.calls.end(), n) !=
                                                       failure.calls.end();
        if (fails) return &failure;
    }
    return nullptr;
}

template <typename R>
R Simulator::FailureResult(const Failure& failure, const char* function) {
    // A scripted result is converted to the function's result type; otherwise bool gives false,
    // int -1, float 0 and text the empty string, except that Execute gets "<01>", in the form of
    // its other replies.
    if (failure.result) return failure.result->get<R>();
    if constexpr (std::is_same_v<R, bool>) return false;
    if constexpr (std::is_same_v<R, int>) return -1;
    if constexpr (std::is_same_v<R, float>) return 0.0f;
    if constexpr (std::is_same_v<R, std::string>) return std::string(function) == "Execute" ? "<01>" : "";
}

template <typename R, typename Body>
auto Simulator::Call(const char* function, const std::string& args, const char* textArg, Body body)
    -> std::conditional_t<std::is_same_v<R, std::string>, const char*, R> {
    // std::mutex is not recursive, so a body must never call another library member of this
    // object.
    std::lock_guard<std::mutex> lock(mutex_);
    // Due actions fire before the journal line, so their '#' lines come before the call that
    // observed them.
    FireDueActions();
    Journal(function + args);
    const std::string arg = Str(textArg);
    // Counting before the failure check makes an injected failure count as a call too, and it can
    // still trigger actions.
    ++calls_[function];
    if (textArg != nullptr) ++calls_[std::string(function) + '\n' + arg];

    R result;
    if (const Failure* failure = InjectedFailure(function, arg)) {
        SetError(failure->code, failure->text.value_or(std::string(function) + " failed"));
        result = FailureResult<R>(*failure, function);
    } else {
        result = body();
    }
    // Triggered actions fire after the result is computed, so a zero-delay action takes effect
    // from the next call on.
    FireTriggeredActions(function, arg);
    if constexpr (std::is_same_v<R, std::string>) {
        // The text lives in a map node, so the returned pointer stays valid until the same
        // function is called again.
        std::string& kept = texts_[function];
        kept = std::move(result);
        return kept.c_str();
    } else {
        return result;
    }
}

// Due actions are collected first and then fired in order of due time; stable_sort keeps scenario
// order among equal times, so two overdue actions of 500 and 200 ms fire the 200 ms one first.
void Simulator::FireDueActions() {
    const auto now = Clock::now();
    std::vector<PendingAction*> due;
    for (PendingAction& pending : actions_)
        if (!pending.done && pending.due && *pending.due <= now) due.push_back(&pending);
    std::stable_sort(due.begin(), due.end(), [](auto* a, auto* b) { return *a->due < *b->due; });
    for (PendingAction* pending : due) Fire(*pending);
}

// Only actions with `after` that are not yet scheduled take part. The count has to match exactly,
// so the action is scheduled once, on the count-th matching call; a delayed one then fires at the
// first call after its due time.
void Simulator::FireTriggeredActions(const std::string& function, const std::string& arg) {
    for (PendingAction& pending : actions_) {
        const Action& action = *pending.action;
        if (pending.done || pending.due || !action.after || *action.after != function) continue;
        if (action.arg && *action.arg != arg) continue;
        if (CountCall(function, action.arg) != action.count) continue;
        pending.due = Clock::now() + std::chrono::milliseconds(action.delayMs);
        if (action.delayMs == 0) Fire(pending);
    }
}

void Simulator::Fire(PendingAction& pending) {
    // Marked done first so that neither the due nor the triggered pass can fire it a second time.
    pending.done = true;
    const Action& action = *pending.action;
    const Json& p = action.source;
    Journal("# " + p.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (action.kind == "measure") {
        if (p.contains("sample")) {
            // The sample is parsed when the action fires, and TakeMeasurement uses it before the
            // local copy goes away.
            const SampleSpec sample = ParseSample(p["sample"], "sample");
            TakeMeasurement(&sample);
        } else {
            TakeMeasurement(nullptr);
        }
    } else if (action.kind == "switch") {
        switchPosition_ = p["position"].get<int>();
    } else if (action.kind == "unplug") {
        const int code = p.contains("code") ? p["code"].get<int>() : kInstrumentLost;
        std::string text = p.contains("text") ? p["text"].get<std::string>() : "Instrument disconnected";
        // With afterCheck, the loss is held back until the next IsConnected that still reports a
        // connection; while disconnected it takes effect at once.
        if (p.value("afterCheck", false) && connected_) {
            vanishAfterCheck_.emplace(code, std::move(text));
        } else {
            Vanish(code, std::move(text));
        }
    } else if (action.kind == "replug") {
        // Makes the instrument present again without connecting it, so the caller still has to
        // Connect; a broken scenario stays absent.
        present_ = scenarioError_ ? false : true;
    } else if (action.kind == "scanStep") {
        scanStatus_.Step();
    } else if (action.kind == "scanStatus") {
        // A single entry with polls 0, so the given status holds until another operator action
        // changes it.
        scanStatus_.Start({{p["status"].get<int>(), 0}});
    } else if (action.kind == "calStep") {
        calibration_.Step();
    } else if (action.kind == "calProgress") {
        calibration_.Start({{p["code"].get<int>(), 0}});
    }
}

// Nothing clears the error on success, so GetLastErrorCode reports the most recent failure,
// however old.
void Simulator::SetError(int code, std::string text) {
    errorCode_ = code;
    errorText_ = std::move(text);
}

bool Simulator::RequireConnection() {
    if (connected_) return true;
    SetError(kNotConnected, "Instrument not connected");
    return false;
}

void Simulator::Vanish(int code, std::string text) {
    // The error is set only when a connection existed, so an unplug while disconnected leaves the
    // earlier error in place.
    if (connected_) SetError(code, std::move(text));
    connected_ = false;
    // present_ stays false until a replug, so until then every Connect fails with the scenario's
    // connect error.
    present_ = false;
    vanishAfterCheck_.reset();
}

// The reported count can exceed the names; a negative count gives measurements with no sets,
// because TakeMeasurement clamps it at zero.
int Simulator::SetCount() const {
    return scenario_.spectralSetCount.value_or(static_cast<int>(scenario_.spectralSets.size()));
}

void Simulator::TakeMeasurement(const SampleSpec* given) {
    // Counts every measurement, including action-driven ones and those taken before a Sample Clear
    // All, so the n-th one (from 0) takes scenario_.samples[n] and later ones are generated.
    const int number = measurementsTaken_++;
    if (given == nullptr) {
        if (const auto sample = Place(number, scenario_.samples.size())) given = &scenario_.samples[*sample];
    }
    Spectra spectra;
    // Each set takes its scripted curve when present and not null, else a generated one. Samples
    // entry [null, [...]] with four sets gives a generated set 0, the given set 1, and generated
    // sets 2 and 3.
    for (int set = 0; set < std::max(SetCount(), 0); ++set) {
        const auto place = given != nullptr ? Place(set, given->size()) : std::nullopt;
        if (place && (*given)[*place])
            spectra.push_back(*(*given)[*place]);
        else
            spectra.push_back(GeneratedCurve(number, set, scenario_.wavelengths));
    }
    stored_.push_back(std::move(spectra));
    // A new measurement becomes the one read out and takes the spot reading back from any scan.
    current_ = stored_.size() - 1;
    spotReadsScan_ = false;
    dataReady_ = true;
}

int Simulator::ScannedPatches() const {
    return scanStarted_ ? scenario_.scanCount.value_or(configuredPatches_) : 0;
}

std::optional<std::string> Simulator::ScanData(int patch, int set) {
    // Patch and set are checked against the scan's patch count and the reported set count, not
    // against the scripted scan data.
    if (patch < 0 || patch >= ScannedPatches() || set < 0 || set >= SetCount()) {
        SetError(kInvalidArgument, "Invalid scan data index");
        return std::nullopt;
    }
    const auto& data = scenario_.scanData;
    const auto patchPlace = Place(patch, data.size());
    const auto place = patchPlace ? Place(set, data[*patchPlace].size()) : std::nullopt;
    if (place && data[*patchPlace][*place]) return *data[*patchPlace][*place];
    // The patch number takes the place of the measurement number, so an unscripted patch reads as
    // the curve of the measurement with that number.
    return ScanText(GeneratedCurve(patch, set, scenario_.wavelengths));
}

std::optional<std::vector<float>> Simulator::SpotReading(int set) {
    if (spotReadsScan_) {
        if (ScannedPatches() < 1) {
            SetError(kInvalidArgument, "No measurement data");
            return std::nullopt;
        }
        // The error from ScanData, if any, is left set for the caller.
        const auto text = ScanData(ScannedPatches() - 1, set);
        if (!text) return std::nullopt;
        return ScanValues(*text);
    }
    if (!current_) {
        SetError(kInvalidArgument, "No measurement data");
        return std::nullopt;
    }
    const Spectra& spectra = stored_[*current_];
    if (const auto place = Place(set, spectra.size())) return spectra[*place];
    SetError(kInvalidArgument, "Invalid spectral data index");
    return std::nullopt;
}

// Commands match exactly and case-sensitively. A reply's number matches the error code set
// alongside it: "<03>" with the unknown-command code, "<04>" with the invalid-argument code;
// "<00>" means the command was accepted.
std::string Simulator::BuiltInReply(const std::string& command) {
    static const std::string kDisplay = "MENU Prompt DISPLAY ";
    static const std::string kPaperSet = "TASKLISTPAPER SET ";
    if (command == "Menu Go SpotOpen") {
        spotOpen_ = true;
    } else if (command == "Menu Go SpotClosed") {
        spotOpen_ = false;
    } else if (command == "MENU Prompt CLEAR") {
        display_.clear();
    } else if (command.starts_with(kDisplay)) {
        display_ = command.substr(kDisplay.size());
    } else if (command == "MEAS GET FILTERPOSITION") {
        // Reports the position that switch actions change, starting from the scenario's.
        return std::to_string(switchPosition_);
    } else if (command == "CalStatus GET") {
        return scenario_.calStatusText;
    } else if (command.starts_with(kPaperSet)) {
        // A text that is not a whole number also clears any earlier position, so "TASKLISTPAPER
        // SET x" makes a later "menu go tasklistpaper" fail as well.
        paperPosition_ = WholeInt(command.substr(kPaperSet.size()));
        if (!paperPosition_) {
            SetError(kInvalidArgument, "Invalid filter position");
            return "<04>";
        }
    } else if (command == "menu go tasklistpaper") {
        if (!paperPosition_) {
            SetError(kInvalidArgument, "Paper task list not set");
            return "<04>";
        }
        // With the default substrate sequence, ScanGetStatus then reads 5, 1, 5, and 0 from then
        // on.
        scanStatus_.Start(scenario_.substrateSequence);
    } else if (command == "Sample Clear All") {
        // measurementsTaken_ is kept, so the next measurement takes the following scenario sample
        // rather than the first.
        stored_.clear();
        current_.reset();
        spotReadsScan_ = false;
        dataReady_ = false;
    } else if (command == "IsM0M1Compliant") {
        return scenario_.m0m1Compliant ? "1" : "0";
    } else {
        SetError(kUnknownCommand, "Unknown command: " + command);
        return "<03>";
    }
    return "<00>";
}

// ---- the library functions ----

bool Simulator::Connect() {
    return Call<bool>("Connect", "", nullptr, [&] {
        if (scenarioError_) {
            SetError(kScenarioBroken, "Scenario error: " + *scenarioError_);
            return false;
        }
        // The n-th attempt takes entry n, the last one holding: with [false, true] the first
        // Connect fails and every later one succeeds. An entry is used up even when the instrument
        // is absent.
        const bool outcome = scenario_.connect[std::min(connectAttempts_++, scenario_.connect.size() - 1)];
        if (!outcome || !present_) {
            SetError(scenario_.connectErrorCode, scenario_.connectErrorText);
            return false;
        }
        connected_ = true;
        return true;
    });
}

bool Simulator::IsConnected() {
    return Call<bool>("IsConnected", "", nullptr, [&] {
        const bool connected = connected_;
        // The pending loss takes effect only after this check has reported true, so the caller
        // sees the connection here and loses it on its next call.
        if (connected && vanishAfterCheck_) {
            auto [code, text] = *vanishAfterCheck_;
            Vanish(code, std::move(text));
        }
        return connected;
    });
}

bool Simulator::Disconnect() {
    // Closing a connection that is already closed is no failure.
    return Call<bool>("Disconnect", "", nullptr, [&] {
        // Measurements, scan state and the last error stay as they are across a disconnect.
        connected_ = false;
        spotOpen_ = false;
        return true;
    });
}

int Simulator::GetLastErrorCode() {
    return Call<int>("GetLastErrorCode", "", nullptr, [&] { return errorCode_; });
}

const char* Simulator::GetLastErrorString() {
    return Call<std::string>("GetLastErrorString", "", nullptr, [&] { return errorText_; });
}

const char* Simulator::GetInterfaceVersion() {
    return Call<std::string>("GetInterfaceVersion", "", nullptr, [&] { return scenario_.interfaceVersion; });
}

const char* Simulator::GetSerialNum() {
    return Call<std::string>("GetSerialNum", "", nullptr,
                             [&] { return RequireConnection() ? scenario_.serialNumber : std::string(); });
}

const char* Simulator::Execute(const char* command) {
    // Passing the command as the text argument lets failures and actions target one command by its
    // exact text.
    return Call<std::string>("Execute", JText(command), command, [&]() -> std::string {
        if (!RequireConnection()) return "";
        const std::string text = Str(command);
        // Scripted replies replace the built-in handling completely, including its state changes
        // and its connection-independent errors.
        if (const auto scripted = scenario_.commands.find(text); scripted != scenario_.commands.end())
            return scripted->second;
        return BuiltInReply(text);
    });
}

int Simulator::GetSpectralSetCount() {
    // Needs no connection, like the set names and wavelengths.
    return Call<int>("GetSpectralSetCount", "", nullptr, [&] { return SetCount(); });
}

const char* Simulator::GetSpectralSetName(int set) {
    return Call<std::string>("GetSpectralSetName", JInt(set), nullptr, [&]() -> std::string {
        const auto place = Place(set, scenario_.spectralSets.size());
        if (!place) {
            SetError(kInvalidArgument, "Invalid spectral set index");
            return "";
        }
        return scenario_.spectralSets[*place];
    });
}

int Simulator::GetWavelengthCount() {
    return Call<int>("GetWavelengthCount", "", nullptr,
                     [&] { return static_cast<int>(scenario_.wavelengths.size()); });
}

int Simulator::GetWavelengthValue(int index) {
    return Call<int>("GetWavelengthValue", JInt(index), nullptr, [&] {
        const auto place = Place(index, scenario_.wavelengths.size());
        if (!place) {
            SetError(kInvalidArgument, "Invalid wavelength index");
            return 0;
        }
        return scenario_.wavelengths[*place];
    });
}

bool Simulator::IsDataReady() {
    // Stays true after the data is read; only Sample Clear All clears it.
    return Call<bool>("IsDataReady", "", nullptr, [&] { return connected_ && dataReady_; });
}

float Simulator::GetSpectralData(int set, int index) {
    return Call<float>("GetSpectralData", JInt(set) + JInt(index), nullptr, [&] {
        // SpotReading checks the set; the index is then checked against that curve's own length.
        const auto curve = SpotReading(set);
        if (!curve) return 0.0f;
        const auto place = Place(index, curve->size());
        if (!place) {
            SetError(kInvalidArgument, "Invalid spectral data index");
            return 0.0f;
        }
        return (*curve)[*place];
    });
}

bool Simulator::Measure() {
    return Call<bool>("Measure", "", nullptr, [&] {
        if (!RequireConnection()) return false;
        TakeMeasurement(nullptr);
        return true;
    });
}

int Simulator::GetSampleCount() {
    return Call<int>("GetSampleCount", "", nullptr,
                     [&] { return RequireConnection() ? static_cast<int>(stored_.size()) : 0; });
}

int Simulator::GetCalStatus() {
    return Call<int>("GetCalStatus", "", nullptr, [&] { return scenario_.calStatus; });
}

const char* Simulator::GetCalSteps() {
    return Call<std::string>("GetCalSteps", "", nullptr, [&] { return scenario_.calSteps; });
}

const char* Simulator::GetCalMode() {
    return Call<std::string>("GetCalMode", "", nullptr, [&] { return scenario_.calMode; });
}

bool Simulator::CalibrateStep(const char* step) {
    return Call<bool>("CalibrateStep", JText(step), step, [&] {
        if (!RequireConnection()) return false;
        const std::string name = Str(step);
        // The step has to be one of the ';'-separated names in calSteps, matched exactly.
        const auto steps = Split(scenario_.calSteps, ';');
        if (std::find(steps.begin(), steps.end(), name) == steps.end()) {
            SetError(kInvalidArgument, "Unknown calibration step: " + name);
            return false;
        }
        if (scenario_.calMode == "Software") {
            calibration_.Start({{0, 0}});  // done within the call
        } else {
            const auto own = scenario_.calStepProgress.find(name);
            // A step-specific sequence takes precedence over the shared one. With the default
            // {1,2},{0,0}, GetCalProgress reads 1, 1, and 0 from then on.
            calibration_.Start(own != scenario_.calStepProgress.end() ? own->second : scenario_.calProgress);
        }
        return true;
    });
}

int Simulator::GetCalProgress() {
    // Reads 0 before any calibration step has started.
    return Call<int>("GetCalProgress", "", nullptr, [&] { return calibration_.Read(0); });
}

bool Simulator::AbortCalibration() {
    return Call<bool>("AbortCalibration", "", nullptr, [&] {
        if (!RequireConnection()) return false;
        // Progress holds at 2 until a new step or an operator action changes it.
        calibration_.Start({{2, 0}});
        return true;
    });
}

const char* Simulator::GetAvailableSettings() {
    return Call<std::string>("GetAvailableSettings", "", nullptr, [&] {
        std::string names;
        if (!RequireConnection()) return names;
        // Names in scenario order joined by ';': settings A and B give "A;B", none give "".
        for (const auto& [name, setting] : scenario_.settings) names += (names.empty() ? "" : ";") + name;
        return names;
    });
}

Setting* Simulator::KnownSetting(const char* name) {
    auto& settings = scenario_.settings;
    // Exact match; with duplicate names the first entry is used.
    const auto found = std::find_if(settings.begin(), settings.end(),
                                    [&](const auto& entry) { return entry.first == Str(name); });
    if (found != settings.end()) return &found->second;
    SetError(kInvalidArgument, "Unknown setting: " + Str(name));
    return nullptr;
}

const char* Simulator::GetSettingOptions(const char* name) {
    return Call<std::string>("GetSettingOptions", JText(name), name, [&]() -> std::string {
        const Setting* setting = RequireConnection() ? KnownSetting(name) : nullptr;
        return setting ? setting->options : "";
    });
}

const char* Simulator::GetOption(const char* name) {
    return Call<std::string>("GetOption", JText(name), name, [&]() -> std::string {
        const Setting* setting = RequireConnection() ? KnownSetting(name) : nullptr;
        return setting ? setting->value : "";
    });
}

bool Simulator::SetOption(const char* name, const char* value) {
    return Call<bool>("SetOption", JText(name) + JText(value), name, [&] {
        Setting* setting = RequireConnection() ? KnownSetting(name) : nullptr;
        if (setting == nullptr) return false;
        const auto options = Split(setting->options, ';');
        // An empty option list is tested on its own because Split("") gives one empty piece, which
        // would allow only the empty value.
        if (!setting->options.empty() &&
            std::find(options.begin(), options.end(), Str(value)) == options.end()) {
            SetError(kInvalidArgument, "Invalid value for " + Str(name) + ": " + Str(value));
            return false;
        }
        // The value changes the scenario's own setting, so GetOption returns it for the rest of
        // the process.
        setting->value = Str(value);
        return true;
    });
}

bool Simulator::ScanIsSupported() {
    return Call<bool>("ScanIsSupported", "", nullptr, [&] { return scenario_.scanSupported; });
}

bool Simulator::ScanConfig(int patches, float width) {
    return Call<bool>("ScanConfig", JInt(patches) + JFloat(width), nullptr, [&] {
        if (!RequireConnection()) return false;
        if (!scenario_.scanSupported) {
            SetError(kScanUnsupported, "Strip scans not supported");
            return false;
        }
        // !(width > 0) rejects NaN as well as zero and negative widths.
        if (patches < 1 || !(width > 0.0f)) {
            SetError(kInvalidArgument, "Invalid scan configuration");
            return false;
        }
        configuredPatches_ = patches;
        return true;
    });
}

bool Simulator::ScanStart() {
    return Call<bool>("ScanStart", "", nullptr, [&] {
        if (!RequireConnection()) return false;
        if (!scenario_.scanSupported) {
            SetError(kScanUnsupported, "Strip scans not supported");
            return false;
        }
        spotOpen_ = false;
        scanStarted_ = true;
        spotReadsScan_ = true;
        // A scan started without ScanConfig uses the configured patch count of 10.
        scanStatus_.Start(scenario_.scanSequence);
        return true;
    });
}

int Simulator::ScanGetStatus() {
    // Reads 0 when no sequence runs, which includes after ScanAbort.
    return Call<int>("ScanGetStatus", "", nullptr, [&] { return scanStatus_.Read(0); });
}

int Simulator::ScanGetCount() {
    return Call<int>("ScanGetCount", "", nullptr, [&] { return ScannedPatches(); });
}

const char* Simulator::ScanGetData(int patch, int set) {
    return Call<std::string>("ScanGetData", JInt(patch) + JInt(set), nullptr,
                             [&] { return ScanData(patch, set).value_or(""); });
}

bool Simulator::ScanAbort() {
    return Call<bool>("ScanAbort", "", nullptr, [&] {
        if (!RequireConnection()) return false;
        // Only the status sequence stops; scanStarted_ stays set, so the patch count and scan data
        // remain readable.
        scanStatus_.Stop();
        return true;
    });
}

bool Simulator::SetCurrentSample(int sample) {
    return Call<bool>("SetCurrentSample", JInt(sample), nullptr, [&] {
        if (!RequireConnection()) return false;
        const auto place = Place(sample, stored_.size());
        if (!place) {
            SetError(kInvalidArgument, "Invalid sample index");
            return false;
        }
        current_ = *place;
        // Takes the spot reading back from the scan to the chosen stored measurement.
        spotReadsScan_ = false;
        return true;
    });
}

float Simulator::GetSampleData(int sample, int index) {
    // Needs no connection and reads only the first spectral set of the stored measurement.
    return Call<float>("GetSampleData", JInt(sample) + JInt(index), nullptr, [&] {
        const auto samplePlace = Place(sample, stored_.size());
        const bool measured = samplePlace && !stored_[*samplePlace].empty();
        // The index is checked against the first set's length; a measurement with no sets counts
        // as invalid.
        const auto place = measured ? Place(index, stored_[*samplePlace][0].size()) : std::nullopt;
        if (!place) {
            SetError(kInvalidArgument, "Invalid sample data index");
            return 0.0f;
        }
        return stored_[*samplePlace][0][*place];
    });
}

}  // namespace exactsim
