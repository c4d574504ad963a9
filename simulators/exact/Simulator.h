#pragma once
// The simulated eXact instrument behind the library's C functions: one object per process, made at
// the first call. Every call takes one lock, applies the operator actions that have fallen due,
// writes its journal line, and then either fails as the scenario injects or does what the
// instrument would do. Operator actions therefore take effect between two library calls, which is
// the only place where a caller can observe them.

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "simulators/exact/Scenario.h"
#include "vendor/exact/EXactApi.h"

namespace exactsim {

// A status or progress code that follows a scripted sequence, one read at a time.
class Sequence {
  public:
    void Start(std::vector<SequenceStep> steps);
    void Stop() { active_ = false; }
    // Moves on to the next entry; the last entry stays.
    void Step();
    // The current value, counting the read as one poll; `idle` while no sequence runs.
    int Read(int idle);

  private:
    std::vector<SequenceStep> steps_;
    std::size_t index_ = 0;
    int polls_ = 0;
    bool active_ = false;
};

class Simulator {
  public:
    // Created at the first call and never destroyed, so that a caller's thread still running at
    // process exit never meets a destroyed instrument.
    static Simulator& Instance();

    // One member per library function of EXactApi.h's list, declared with that function's own
    // type, so the simulator cannot drift from the interface the helper is built against.
#define EXACTSIM_MEMBER(result, name, parameters, arguments) decltype(::name) name;
    EXACT_FUNCTIONS(EXACTSIM_MEMBER)
#undef EXACTSIM_MEMBER

  private:
    using Clock = std::chrono::steady_clock;
    using Spectra = std::vector<std::vector<float>>;  // per spectral set, per wavelength, percent

    struct PendingAction {
        const Action* action;
        std::optional<Clock::time_point> due;
        bool done = false;
    };

    Simulator();

    // Runs one library call: lock, due actions, journal, call count, injected failure or `body`,
    // actions triggered by this call. Text results are kept per function until its next call.
    template <typename R, typename Body>
    auto Call(const char* function, const std::string& args, const char* textArg, Body body)
        -> std::conditional_t<std::is_same_v<R, std::string>, const char*, R>;
    template <typename R>
    R FailureResult(const Failure& failure, const char* function);

    void Journal(const std::string& line);
    int CountCall(const std::string& function, const std::optional<std::string>& arg) const;
    const Failure* InjectedFailure(const std::string& function, const std::string& arg) const;
    void FireDueActions();
    void FireTriggeredActions(const std::string& function, const std::string& arg);
    void Fire(PendingAction& pending);

    void SetError(int code, std::string text);
    bool RequireConnection();
    void Vanish(int code, std::string text);
    int SetCount() const;
    void TakeMeasurement(const SampleSpec* given);
    // The patches a started scan holds: its scripted count, else the configured one; 0 before.
    int ScannedPatches() const;
    // The text ScanGetData gives of one patch and set; none with the error set when there is none.
    std::optional<std::string> ScanData(int patch, int set);
    // The values of the spot reading (GetSpectralData) of one set: of the measurement read out,
    // or of the last scanned patch when a scan has started since; none with the error set.
    std::optional<std::vector<float>> SpotReading(int set);
    std::string BuiltInReply(const std::string& command);
    // The setting of that name; nullptr, with the error set, when there is none.
    Setting* KnownSetting(const char* name);

    std::mutex mutex_;
    Scenario scenario_;
    std::optional<std::string> scenarioError_;
    std::FILE* journal_ = nullptr;
    Clock::time_point epoch_;
    std::map<std::string, int> calls_;  // by function, and by function + '\n' + first text argument
    std::map<std::string, std::string> texts_;
    std::vector<PendingAction> actions_;

    int errorCode_ = 0;
    std::string errorText_;
    bool present_ = true;
    bool connected_ = false;
    std::optional<std::pair<int, std::string>> vanishAfterCheck_;
    std::size_t connectAttempts_ = 0;

    int switchPosition_ = 0;
    bool spotOpen_ = false;
    std::string display_;
    std::optional<int> paperPosition_;

    int measurementsTaken_ = 0;
    std::vector<Spectra> stored_;
    std::optional<std::size_t> current_;  // index into stored_ of the measurement read out
    bool spotReadsScan_ = false;          // a scan has started since: its last patch is read out
    bool dataReady_ = false;

    Sequence calibration_;
    Sequence scanStatus_;
    int configuredPatches_ = 10;
    bool scanStarted_ = false;
};

}  // namespace exactsim
