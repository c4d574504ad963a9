// The helper's own time per chart row and per patch of a patch list, measured end to end: the real
// program against the simulated table with every wait of the simulator at zero. Only the stretch
// between the first progress message and "ScanComplete" is timed, so the waits the helper
// prescribes itself (the pause before each command, the event processing before the first patch)
// are not counted.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/i1io/RowData.h"
#include "runtime/Application.h"
#include "runtime/Pieces.h"
#include "runtime/Text.h"
#include "tools/hostlink/HostLink.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kQuickTable[] =
    R"({"devices": [{"calibration": {"timeLeft": "1800"}, "tableSize": [2000, 2000]}],
        "delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 0}})";

// A helper on the quick table, connected and set up with the commands given; started by
// `launcher` (a program and its arguments, the helper's command line after them) when one is given.
class Session {
  public:
    explicit Session(const std::vector<std::string>& setup, std::vector<std::string> launcher = {})
        : host_(hostlink::Framing::Line, "SenvolaI1IO") {
        const std::string scenario = host_.Folder() + "/scenario.json";
        std::ofstream(scenario) << kQuickTable;
        std::vector<std::string> args = {std::string(SENVOLA_BIN_DIR) + "/Senvolai1IOHelper", "Tryi1IO"};
        if (!launcher.empty()) {
            args.insert(args.begin(), launcher.begin() + 1, launcher.end());
        } else {
            launcher = {args.front()};
            args.erase(args.begin());
        }
        host_.StartHelper(launcher.front(), args, {{"SENVOLA_SIM_SCENARIO", scenario}});
        ok_ = host_.WaitForConnection(10s) && host_.MessagesUntil("SocketConnected", 10s);
        for (const std::string& line : setup) host_.Send(line);
        Sync();
    }
    ~Session() { End(); }
    // Ends the helper with "Quit"; true when it ended by itself.
    bool End() {
        if (ended_) return true;
        ended_ = true;
        host_.Send("Quit");
        return host_.Helper().WaitForExit(10s).has_value();
    }
    bool Ok() const { return ok_; }
    // The last message received, to say where a run stopped.
    std::string Last() const {
        return host_.Transcript().empty() ? "nothing received" : host_.Transcript().back().substr(0, 200);
    }

    // A figure of the helper's /proc status ("VmRSS", "VmHWM") in MiB; 0 when it cannot be read.
    double MemoryMiB(const std::string& key) {
        std::ifstream status("/proc/" + std::to_string(host_.Helper().Pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(key + ":", 0) == 0)
                return rt::TextToDouble(line.substr(key.size() + 1)).value_or(0.0) / 1024;
        }
        return 0;
    }

    // The helper's minor page faults so far (field 10 of /proc/<pid>/stat); 0 when unreadable.
    double MinorFaults() {
        std::ifstream stat("/proc/" + std::to_string(host_.Helper().Pid()) + "/stat");
        std::string text;
        std::getline(stat, text);
        // The command name in parentheses may hold blanks; the fields are counted after it.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 1));
        std::string field;
        int number = 2;  // the field just read
        while (number < 10 && fields >> field) ++number;
        return number == 10 ? rt::TextToDouble(field).value_or(0.0) : 0;
    }

    // The helper's time on a processor so far, all its threads together, in seconds (the first
    // figure of each thread's /proc schedstat, in nanoseconds); 0 when unreadable.
    double CpuSeconds() {
        double nanoseconds = 0;
        std::error_code error;
        const std::string tasks = "/proc/" + std::to_string(host_.Helper().Pid()) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream schedstat(task.path() / "schedstat");
            std::string running;
            schedstat >> running;
            nanoseconds += rt::TextToDouble(running).value_or(0.0);
        }
        return nanoseconds / 1e9;
    }

    // Seconds from the first message with `from` to the next "ScanComplete" after `command`;
    // Faults() and Cpu() then give the helper's minor page faults and its processor seconds over
    // the same stretch.
    double Time(const std::string& command, const std::string& from,
                std::chrono::seconds timeout = std::chrono::seconds(60)) {
        host_.Send(command);
        ok_ = ok_ && host_.MessagesUntil(from, timeout);
        const auto start = Clock::now();
        const double faultsBefore = MinorFaults();
        const double cpuBefore = CpuSeconds();
        ok_ = ok_ && host_.MessagesUntil("ScanComplete True", timeout);
        const std::chrono::duration<double> taken = Clock::now() - start;
        faults_ = MinorFaults() - faultsBefore;
        cpu_ = CpuSeconds() - cpuBefore;
        Sync();
        return taken.count();
    }
    double Faults() const { return faults_; }
    double Cpu() const { return cpu_; }

  private:
    void Sync() {
        host_.Send("Ack");
        ok_ = ok_ && host_.MessagesUntil("Ack", 60s);
    }

    hostlink::Host host_;
    bool ok_ = false;
    bool ended_ = false;
    double faults_ = 0;
    double cpu_ = 0;
};

double Median(std::vector<double> figures) {
    if (figures.empty()) return 0.0;
    const auto middle = figures.begin() + static_cast<std::ptrdiff_t>(figures.size() / 2);
    std::nth_element(figures.begin(), middle, figures.end());
    return *middle;
}

// Milliseconds on a processor to build the "RowData" line of one such row alone, in this process:
// the floor the helper's processor time per row is weighed against, so both are time spent
// running (a build that the machine's load takes off its processor for a while counts only what
// it ran, as the helper's figure does). It runs under the helper's allocator settings, after a
// few builds that warm the caches and the heap up, and is the median of many builds, so that one
// slow build does not move the floor. The builds are spread over the run (Sample after each
// chart), so that each chart is weighed against a floor taken under the same load of the machine.
class RowDataLineTimes {
  public:
    explicit RowDataLineTimes(int64_t patches) : spectra_(bench_i1io::RowSpectra(patches)) {
        rt::KeepMessageMemory();
        constexpr int kWarmUps = 10;
        for (int i = 0; i < kWarmUps; ++i) Build();
    }
    // The median of these builds alone; they count in MedianMs too.
    double Sample(int builds) {
        std::vector<double> now;
        for (int i = 0; i < builds; ++i) now.push_back(Build());
        built_.insert(built_.end(), now.begin(), now.end());
        return Median(now);
    }
    double MedianMs() const { return Median(built_); }

  private:
    double Build() {
        const double start = ThreadCpuMs();
        benchmark::DoNotOptimize(bench_i1io::RowDataLine(spectra_));
        const double taken = ThreadCpuMs() - start;
        CMSpectral::RunPendingCalculations();  // the curves are gone: their calculations are skipped
        return taken;
    }
    // This thread's time on a processor so far, in milliseconds.
    static double ThreadCpuMs() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    std::vector<std::vector<float>> spectra_;
    std::vector<double> built_;
};

// Rows of 50 patches, all three conditions (the dual mode with the most reading), after one chart
// scanned untimed, so the figures are those of a helper in steady state. Per row: ms_per_row is
// the time as the host sees it (its own reading of socket and standard output included),
// cpu_ms_per_row the helper's own processor time (the simulated library's included), and
// faults_per_row the helper's minor page faults. row_to_line is the helper's processor time per
// row over the processor time to build its "RowData" line alone, each chart over the floor
// sampled right after it, the median of those; line_ms is the floor over the whole run, and
// wall_to_line the host's time per row over it.
void ChartRowOf50Patches(benchmark::State& state) {
    const int64_t rows = state.range(0);
    RowDataLineTimes line(50);
    // The times are the medians over the charts, so that a chart slowed by the rest of a loaded
    // machine does not move them; the faults are the mean, so that every one counts.
    std::vector<double> perRow;
    std::vector<double> cpuPerRow;
    std::vector<double> toLine;
    double faults = 0;
    Session session({"Connect 0", "RequiresM0 True", "RequiresM1 True", "RequiresM2 True",
                     "RememberPositions True", "Rows " + std::to_string(rows), "Columns 50", "PatchWidth 6",
                     "PatchHeight 6", "TopLeft 10 20", "BottomLeft 10 1500", "BottomRight 1500 1500"});
    session.Time("ScanChart True", "ProgressMax");
    for (auto _ : state) {
        const double seconds = session.Time("ScanChart True", "ProgressMax");
        if (!session.Ok()) {
            state.SkipWithError(("the chart scan did not complete: " + session.Last()).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        perRow.push_back(seconds * 1000 / static_cast<double>(rows));
        cpuPerRow.push_back(session.Cpu() * 1000 / static_cast<double>(rows));
        faults += session.Faults() / static_cast<double>(rows);
        toLine.push_back(cpuPerRow.back() / line.Sample(21));
    }
    const double lineMs = line.MedianMs();
    state.counters["ms_per_row"] = Median(perRow);
    state.counters["cpu_ms_per_row"] = Median(cpuPerRow);
    state.counters["faults_per_row"] =
        faults / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["line_ms"] = lineMs;
    state.counters["row_to_line"] = Median(toLine);
    state.counters["wall_to_line"] = Median(perRow) / lineMs;
}
// Few iterations: each one is a whole chart through the socket.
BENCHMARK(ChartRowOf50Patches)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::string PatchList(int64_t patches) {
    std::string text = "{";
    for (int64_t i = 0; i < patches; ++i) {
        text += (i > 0 ? ", \"p" : "\"p") + std::to_string(i) +
                "\": {\"X\": " + std::to_string(10 + i % 100 * 10) +
                ", \"Y\": " + std::to_string(20 + i / 100 * 10) + "}";
    }
    return "ScanRZT " + rt::Base64Encode(text + "}");
}

// Patches measured under M0 and M2.
void PatchOfAList(benchmark::State& state) {
    const int64_t patches = state.range(0);
    double perPatch = 0;
    Session session({"Connect 0", "RequiresM0 True", "RequiresM2 True"});
    const std::string command = PatchList(patches);
    for (auto _ : state) {
        const double seconds = session.Time(command, "BeginSpot 0");
        if (!session.Ok()) {
            state.SkipWithError(("the patch list did not complete: " + session.Last()).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        perPatch += seconds * 1000 / static_cast<double>(patches);
    }
    state.counters["ms_per_patch"] = benchmark::Counter(perPatch, benchmark::Counter::kAvgIterations);
}
BENCHMARK(PatchOfAList)->Arg(20)->Arg(200)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The calls in a trace of strace(1) -f, each once (its resumed half is left out), and those of
// them on standard output and error: the writes and the waits for room there.
struct CallCount {
    double all = 0;
    double output = 0;
};

CallCount CountCalls(const std::string& trace) {
    static const char* const kOutputCalls[] = {"write(1,", "writev(1,", "pwritev2(1,", "poll([{fd=1,",
                                               "write(2,", "writev(2,", "pwritev2(2,", "poll([{fd=2,"};
    CallCount count;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        // Each line begins with the process id.
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const std::string_view call = rt::TrimmedView(std::string_view(line).substr(blank));
        if (call.starts_with("<...") || call.starts_with("---") || call.starts_with("+++")) continue;
        ++count.all;
        for (const char* output : kOutputCalls) count.output += call.starts_with(output) ? 1 : 0;
    }
    return count;
}

// System calls of the helper per patch of a patch list under M0 and M2, as strace(1) counts
// them: the difference between a list of 100 and one of 300 patches, each in a helper of its own,
// so that the start and the end of the helper fall out. calls_per_patch counts all of them,
// output_calls_per_patch those on standard output and error. Without strace it ends with an error.
void SystemCallsPerPatch(benchmark::State& state) {
    auto callsOf = [&state](int64_t patches) {
        const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                            ("senvola-calls-" + std::to_string(::getpid()) + ".trace");
        Session session({"Connect 0", "RequiresM0 True", "RequiresM2 True"},
                        {"strace", "-f", "-qq", "-o", trace.string()});
        session.Time(PatchList(patches), "BeginSpot 0");
        const bool ended = session.Ok() && session.End();
        const CallCount count = CountCalls(trace.string());
        std::filesystem::remove(trace);
        if (!ended)
            state.SkipWithError(("the patch list did not complete under strace: " + session.Last()).c_str());
        return count;
    };
    for (auto _ : state) {
        const CallCount few = callsOf(100);
        const CallCount many = callsOf(300);
        if (state.error_occurred()) break;
        state.counters["calls_per_patch"] = (many.all - few.all) / 200;
        state.counters["output_calls_per_patch"] = (many.output - few.output) / 200;
    }
}
BENCHMARK(SystemCallsPerPatch)->Iterations(1)->Unit(benchmark::kSecond);

// The helper's peak memory through one long patch list (M0 and M2): the command's text, its
// decoded list, the echo of the list and the curves of every patch. The peak is the process's
// high-water mark of resident memory, read from /proc before the helper ends. The second argument
// chooses the patches: 0 as a main application writes them (about 94 bytes each), 1 with the
// longer names of a customer's sheets (about 124 bytes each: the command is then just under the
// bound of one line (i1io::kMaxLineBytes), so 100,000 such patches are the largest list the helper takes).
void PatchListPeakMemory(benchmark::State& state) {
    const int64_t patches = state.range(0);
    const bool longNames = state.range(1) != 0;
    const std::string key = longNames ? "sheet-03-patch-" : "patch-";
    const std::string name = longNames ? "Customer chart A (sheet 03), patch " : "Chart A patch ";
    Session session({"Connect 0", "RequiresM0 True", "RequiresM2 True"});
    // All patches on the table.
    std::string text = "{";
    for (int64_t i = 0; i < patches; ++i) {
        text += (i > 0 ? ", \"" : "\"") + key + std::to_string(i) +
                "\": {\"X\": " + std::to_string(10 + i % 100 * 10) +
                ".25, \"Y\": " + std::to_string(20 + i / 100 % 100 * 10) +
                ".75, \"rgb\": \"#FF80C0FF\", \"name\": \"" + name + std::to_string(i) + "\"}";
    }
    const std::string command = "ScanRZT " + rt::Base64Encode(text + "}");
    const double before = session.MemoryMiB("VmRSS");
    for (auto _ : state) {
        state.SetIterationTime(session.Time(command, "BeginSpot 0", std::chrono::seconds(900)));
        if (!session.Ok()) {
            state.SkipWithError(("the patch list did not complete: " + session.Last()).c_str());
            break;
        }
    }
    const double peak = session.MemoryMiB("VmHWM");
    state.counters["command_MiB"] = static_cast<double>(command.size()) / (1024 * 1024);
    state.counters["text_bytes_per_patch"] = static_cast<double>(text.size()) / static_cast<double>(patches);
    state.counters["before_MiB"] = before;
    state.counters["peak_MiB"] = peak;
    state.counters["bytes_per_patch"] = (peak - before) * 1024 * 1024 / static_cast<double>(patches);
}
BENCHMARK(PatchListPeakMemory)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
