// The helper's own time per chart row and per patch of a patch list, measured end to end: the real
// program against the simulated table with every wait of the simulator at zero. Only the stretch
// between the first progress message and "ScanComplete" is timed, so the waits the helper
// prescribes itself (the pause before each command, the event processing before the first patch)
// are not counted.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/i1io/RowData.h"
#include "runtime/Text.h"
#include "tools/hostlink/HostLink.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kQuickTable[] =
    R"({"devices": [{"calibration": {"timeLeft": "1800"}, "tableSize": [2000, 2000]}],
        "delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 0}})";

// A helper on the quick table, connected and set up with the commands given.
class Session {
  public:
    explicit Session(const std::vector<std::string>& setup) : host_(hostlink::Framing::Line, "SenvolaI1IO") {
        const std::string scenario = host_.Folder() + "/scenario.json";
        std::ofstream(scenario) << kQuickTable;
        host_.StartHelper(std::string(SENVOLA_BIN_DIR) + "/Senvolai1IOHelper", {"Tryi1IO"},
                          {{"SENVOLA_SIM_SCENARIO", scenario}});
        ok_ = host_.WaitForConnection(10s) && host_.MessagesUntil("SocketConnected", 10s);
        for (const std::string& line : setup) host_.Send(line);
        Sync();
    }
    ~Session() {
        host_.Send("Quit");
        host_.Helper().WaitForExit(10s);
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

    // Seconds from the first message with `from` to the next "ScanComplete" after `command`.
    double Time(const std::string& command, const std::string& from,
                std::chrono::seconds timeout = std::chrono::seconds(60)) {
        host_.Send(command);
        ok_ = ok_ && host_.MessagesUntil(from, timeout);
        const auto start = Clock::now();
        ok_ = ok_ && host_.MessagesUntil("ScanComplete True", timeout);
        const std::chrono::duration<double> taken = Clock::now() - start;
        Sync();
        return taken.count();
    }

  private:
    void Sync() {
        host_.Send("Ack");
        ok_ = ok_ && host_.MessagesUntil("Ack", 60s);
    }

    hostlink::Host host_;
    bool ok_ = false;
};

// Milliseconds to build the "RowData" line of one such row alone, in this process: the floor
// the helper's time per row is weighed against.
double RowDataLineMs(int64_t patches) {
    const std::vector<std::vector<float>> spectra = bench_i1io::RowSpectra(patches);
    constexpr int kRuns = 40;
    Clock::duration built{};
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(bench_i1io::RowDataLine(spectra));
        built += Clock::now() - start;
        CMSpectral::RunPendingCalculations();  // the curves are gone: their calculations are skipped
    }
    return std::chrono::duration<double, std::milli>(built).count() / kRuns;
}

// Rows of 50 patches, all three conditions (the dual mode with the most reading). row_to_line is
// the helper's time per row over the time to build its "RowData" line alone.
void ChartRowOf50Patches(benchmark::State& state) {
    const int64_t rows = state.range(0);
    const double lineMs = RowDataLineMs(50);
    double perRow = 0;
    Session session({"Connect 0", "RequiresM0 True", "RequiresM1 True", "RequiresM2 True",
                     "RememberPositions True", "Rows " + std::to_string(rows), "Columns 50", "PatchWidth 6",
                     "PatchHeight 6", "TopLeft 10 20", "BottomLeft 10 1500", "BottomRight 1500 1500"});
    for (auto _ : state) {
        const double seconds = session.Time("ScanChart True", "ProgressMax");
        if (!session.Ok()) {
            state.SkipWithError(("the chart scan did not complete: " + session.Last()).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        perRow += seconds * 1000 / static_cast<double>(rows);
    }
    state.counters["ms_per_row"] = benchmark::Counter(perRow, benchmark::Counter::kAvgIterations);
    state.counters["line_ms"] = lineMs;
    state.counters["row_to_line"] =
        state.iterations() > 0 ? perRow / static_cast<double>(state.iterations()) / lineMs : 0;
}
// Few iterations: each one is a whole chart through the socket.
BENCHMARK(ChartRowOf50Patches)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(10)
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

// The helper's peak memory through one long patch list (M0 and M2): the command's text, its
// decoded list, the echo of the list and the curves of every patch. The peak is the process's
// high-water mark of resident memory, read from /proc before the helper ends. The second argument
// chooses the patches: 0 as a main application writes them (about 94 bytes each), 1 with the
// longer names of a customer's sheets (about 124 bytes each: the command is then just under the
// 16 MiB bound of one line, so 100,000 such patches are the largest list the helper takes).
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
