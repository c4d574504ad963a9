// Costs of the data model's hot paths, each beside the plain computation it wraps.
//
// Two benchmarks run their measured work in a fresh process of this program (it starts itself
// with one of the --fresh-… arguments below): building many curves, whose cost is mostly the
// growth of a new heap, and writing and reading node text of sets, whose growth with the number of
// sets would otherwise depend on what earlier benchmarks left in the heap.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/CMColorUtility.h"
#include "model/JSONForms.h"
#include "model/SpectralSet.h"

extern char** environ;

// Every block of the heap handed out through operator new, counted by its usable size (what
// malloc really holds for it, so the count needs no size at the matching delete).
namespace {
std::atomic<int64_t> gHeapBytes{0};
}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    gHeapBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}
void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    gHeapBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using Clock = std::chrono::steady_clock;

std::vector<double> Reflectance(double phase) {
    std::vector<double> values(36);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 0.45 + 0.4 * std::sin(phase + 0.17 * static_cast<double>(k));
    return values;
}

// A few different curves, so no loop below works on one input only.
const std::vector<std::vector<double>>& Reflectances() {
    static const std::vector<std::vector<double>> inputs = [] {
        std::vector<std::vector<double>> all;
        for (int i = 0; i < 64; ++i) all.push_back(Reflectance(0.1 * i));
        return all;
    }();
    return inputs;
}

// Tables of the same shape as the curve's, so the bare loop does the same arithmetic.
struct Weights : CMSpectral {
    using CMSpectral::wxD502;
    using CMSpectral::wyD502;
    using CMSpectral::wzD502;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs this program again with the given arguments and returns what it wrote to standard output.
std::string RunFreshProcess(std::vector<std::string> arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    arguments.insert(arguments.begin(), "colormodel_bench");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("fresh process failed");
    return output;
}

// In a fresh process: the bare arithmetic of `count` curves (weighted sums, cube roots, one
// L*a*b* to sRGB transform each), then building `count` curves and running their calculations;
// writes both times in seconds and the heap bytes the curves hold afterwards.
int FreshBuild(size_t count) {
    const auto& inputs = Reflectances();
    CMSpectral::Initialize();
    cmsHTRANSFORM transform = CMColorUtility::LabTosRGBTransform();
    const std::vector<double>&wx = Weights::wxD502, &wy = Weights::wyD502, &wz = Weights::wzD502;

    const Clock::time_point floorStart = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        const std::vector<double>& s = inputs[i % inputs.size()];
        double sumY = 0, X = 0, Y = 0, Z = 0;
        for (size_t k = 0; k < 36; ++k) {
            sumY += wy[k];
            X += s[k] * wx[k];
            Y += s[k] * wy[k];
            Z += s[k] * wz[k];
        }
        const double fx = std::cbrt(X / sumY * 100 / 96.422), fy = std::cbrt(Y / sumY),
                     fz = std::cbrt(Z / sumY * 100 / 82.521);
        const double lab[3] = {116 * fy, 500 * (fx - fy), 200 * (fy - fz)};
        uint8_t rgb[3];
        cmsDoTransform(transform, lab, rgb, 1);
        benchmark::DoNotOptimize(rgb);
    }
    const Clock::duration floor = Clock::now() - floorStart;

    CMSpectralList curves;
    curves.reserve(count);
    const int64_t heapBefore = gHeapBytes.load();
    const Clock::time_point buildStart = Clock::now();
    for (size_t i = 0; i < count; ++i)
        curves.push_back(std::make_shared<CMSpectral>(inputs[i % inputs.size()], "M0", ""));
    CMSpectral::RunPendingCalculations();
    const Clock::duration build = Clock::now() - buildStart;
    const int64_t heap = gHeapBytes.load() - heapBefore;
    if (!curves.back()->Initialized()) return 1;
    std::printf("%.9f %.9f %lld\n", Seconds(floor), Seconds(build), static_cast<long long>(heap));
    return 0;
}

// The fresh-process build of 100,000 curves: its time, its ratio to the bare arithmetic measured
// in the same process, and the heap bytes per curve.
void BM_FreshProcessBuildCurves(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    double floor = 0, build = 0, heap = 0;
    for (auto _ : state) {
        std::istringstream figures(RunFreshProcess({"--fresh-build", std::to_string(count)}));
        double f = 0, b = 0, h = 0;
        if (!(figures >> f >> b >> h)) {
            state.SkipWithError("no figures from the fresh process");
            return;
        }
        state.SetIterationTime(b);
        floor += f;
        build += b;
        heap += h;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor / runs * 1e3;
    state.counters["x_floor"] = build / floor;
    state.counters["heap_B_per_curve"] = heap / runs / static_cast<double>(count);
}
BENCHMARK(BM_FreshProcessBuildCurves)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToLab(benchmark::State& state) {
    CMSpectral curve(Reflectance(0.3), "M0", "");
    for (auto _ : state) benchmark::DoNotOptimize(curve.ToLab());
    CMSpectral::RunPendingCalculations();
}
BENCHMARK(BM_ToLab);

void BM_BareWeightedSumWithCubeRoots(benchmark::State& state) {
    CMSpectral::Initialize();
    const std::vector<double> s = Reflectance(0.3);
    const std::vector<double>&wx = Weights::wxD502, &wy = Weights::wyD502, &wz = Weights::wzD502;
    for (auto _ : state) {
        double X = 0, Y = 0, Z = 0;
        for (size_t k = 0; k < 36; ++k) {
            X += s[k] * wx[k];
            Y += s[k] * wy[k];
            Z += s[k] * wz[k];
        }
        double lab[3] = {std::cbrt(X / 96.422), std::cbrt(Y / 100), std::cbrt(Z / 82.521)};
        benchmark::DoNotOptimize(lab);
    }
}
BENCHMARK(BM_BareWeightedSumWithCubeRoots);

void BM_DeltaE2000(benchmark::State& state) {
    const CMLab first(50, 2.6772, -79.7751, "D50", 2);
    const CMLab second(50, 0, -82.7485, "D50", 2);
    for (auto _ : state) benchmark::DoNotOptimize(CMColorUtility::DeltaE2000(first, second, 1, 1, 1));
}
BENCHMARK(BM_DeltaE2000);

void BM_DirectCIE2000DeltaE(benchmark::State& state) {
    const cmsCIELab first{50, 2.6772, -79.7751};
    const cmsCIELab second{50, 0, -82.7485};
    for (auto _ : state) benchmark::DoNotOptimize(cmsCIE2000DeltaE(&first, &second, 1, 1, 1));
}
BENCHMARK(BM_DirectCIE2000DeltaE);

// Building curves and completing every background calculation (L*a*b*, sRGB, announcement), on
// the heap that earlier iterations left.
void BM_BuildAndCalculateCurves(benchmark::State& state) {
    const std::vector<double> values = Reflectance(0.7);
    const auto count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        CMSpectralList curves;
        curves.reserve(count);
        for (size_t i = 0; i < count; ++i) curves.push_back(std::make_shared<CMSpectral>(values, "M0", ""));
        CMSpectral::RunPendingCalculations();
        benchmark::DoNotOptimize(curves.back()->Initialized());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_BuildAndCalculateCurves)->Arg(100000)->Unit(benchmark::kMillisecond);

SpectralSetList FourMemberSets(size_t count) {
    SpectralSetList sets;
    for (size_t i = 0; i < count; ++i) {
        const double phase = static_cast<double>(i);
        sets.push_back(
            std::make_shared<SpectralSet>(std::make_shared<CMSpectral>(Reflectance(phase), "M0", ""),
                                          std::make_shared<CMSpectral>(Reflectance(phase + 1), "M1", ""),
                                          std::make_shared<CMSpectral>(Reflectance(phase + 2), "M2", ""),
                                          std::make_shared<CMSpectral>(Reflectance(phase + 3), "M3", "")));
    }
    CMSpectral::RunPendingCalculations();
    return sets;
}

// What the node text of the sets holds, taken out of the curves beforehand, for the bare writer.
struct PlainCurve {
    std::string name, mode, special, space;
    std::vector<double> values;
};
using PlainSet = std::vector<PlainCurve>;

std::vector<PlainSet> PlainSets(const SpectralSetList& sets) {
    std::vector<PlainSet> plain;
    for (const auto& set : sets) {
        PlainSet& members = plain.emplace_back();
        const std::pair<const char*, const std::shared_ptr<CMSpectral>*> named[] = {
            {"M0", &set->M0}, {"M1", &set->M1}, {"M2", &set->M2}, {"M3", &set->M3}};
        for (const auto& [name, curve] : named) {
            if (*curve)
                members.push_back({name, (*curve)->MeasurementMode, (*curve)->Special, (*curve)->ColorSpace(),
                                   (*curve)->GetCoordinates()});
        }
    }
    return plain;
}

template <class Number>
void AppendNumber(std::string& out, Number number) {
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

// The floor of writing the node text: the same bytes, with texts that need no escaping copied as
// they are and every number written by std::to_chars, no JSON tree and no checks.
std::string BareNodeText(const std::vector<PlainSet>& sets) {
    std::string out = "[";
    for (size_t s = 0; s < sets.size(); ++s) {
        out += s ? ",{" : "{";
        for (size_t m = 0; m < sets[s].size(); ++m) {
            const PlainCurve& curve = sets[s][m];
            out += m ? ",\"" : "\"";
            out += curve.name;
            out += "\":{\"MeasurementMode\":\"";
            out += curve.mode;
            out += "\",\"Special\":\"";
            out += curve.special;
            out += "\",\"ColorSpace\":\"";
            out += curve.space;
            out += "\",\"ChannelCount\":";
            AppendNumber(out, curve.values.size());
            out += ",\"Coordinates\":[";
            for (size_t i = 0; i < curve.values.size(); ++i) {
                if (i) out += ',';
                AppendNumber(out, curve.values[i]);
            }
            out += "]}";
        }
        out += '}';
    }
    out += ']';
    return out;
}

// One untimed pass, then the time of one timed pass.
template <class Pass>
Clock::duration SecondPass(Pass pass) {
    Clock::duration timed{};
    for (int round = 0; round < 2; ++round) {
        const Clock::time_point start = Clock::now();
        pass();
        timed = Clock::now() - start;
    }
    return timed;
}

// In a fresh process: node text of `count` four-member sets, written (mode "write") or read back
// with the curves' background work (mode "read"). Writes the time in seconds and the length of
// the text; for "write" also the time of the bare writer of the same bytes and of CompactJSONText
// alone, from a node built beforehand.
int FreshNodeText(std::string_view mode, size_t count) {
    SpectralSetList sets = FourMemberSets(count);
    const std::string text = CompactJSONText(SpectralSet::toJSONMBS(sets));
    if (mode == "write") {
        const std::vector<PlainSet> plain = PlainSets(sets);
        if (BareNodeText(plain) != text) return 1;
        const JSONNode node = SpectralSet::toJSONMBS(sets);
        const Clock::duration written = SecondPass([&] {
            const std::string out = CompactJSONText(SpectralSet::toJSONMBS(sets));
            benchmark::DoNotOptimize(out.data());
        });
        const Clock::duration bare = SecondPass([&] {
            const std::string out = BareNodeText(plain);
            benchmark::DoNotOptimize(out.data());
        });
        const Clock::duration textOnly = SecondPass([&] {
            const std::string out = CompactJSONText(node);
            benchmark::DoNotOptimize(out.data());
        });
        std::printf("%.9f %zu %.9f %.9f\n", Seconds(written), text.size(), Seconds(bare), Seconds(textOnly));
        return 0;
    }
    sets.clear();
    const Clock::duration read = SecondPass([&] {
        const SpectralSetList back = SpectralSet::FromArrayJSONMBS(JSONNode::parse(text));
        CMSpectral::RunPendingCalculations();
        benchmark::DoNotOptimize(back.size());
    });
    std::printf("%.9f %zu\n", Seconds(read), text.size());
    return 0;
}

// Node text of a list of four-member sets, each size measured in a process of its own so every
// size starts from the same heap; the cost must grow linearly with the number of sets. Writing
// also gives its ratio to the bare writer: x_bare for the node and its text, as the helpers write
// a row, x_bare_text for the text of a node built beforehand.
void SetsNodeText(benchmark::State& state, const char* mode) {
    double total = 0, bytes = 0, bare = 0, textOnly = 0;
    for (auto _ : state) {
        std::istringstream figures(
            RunFreshProcess({"--fresh-node-text", mode, std::to_string(state.range(0))}));
        double seconds = 0, size = 0;
        if (!(figures >> seconds >> size)) {
            state.SkipWithError("no figures from the fresh process");
            return;
        }
        double b = 0, t = 0;
        if (figures >> b >> t) {
            bare += b;
            textOnly += t;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        bytes += size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetComplexityN(state.range(0));
    // Equal for every size when the cost grows linearly.
    state.counters["us_per_set"] = total / static_cast<double>(state.iterations() * state.range(0)) * 1e6;
    if (bare > 0) {
        state.counters["x_bare"] = total / bare;
        state.counters["x_bare_text"] = textOnly / bare;
    }
}
void BM_SetsNodeTextWrite(benchmark::State& state) { SetsNodeText(state, "write"); }
void BM_SetsNodeTextRead(benchmark::State& state) { SetsNodeText(state, "read"); }
BENCHMARK(BM_SetsNodeTextWrite)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_SetsNodeTextRead)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--fresh-build" && argc == 3) return FreshBuild(std::stoul(argv[2]));
    if (first == "--fresh-node-text" && argc == 4) return FreshNodeText(argv[2], std::stoul(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
