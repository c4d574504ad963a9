// The helper's own work on measurement data, without any instrument: building the "RowData" line
// of one chart row, and decoding and reading a patch list of a given length.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/i1io/RowData.h"
#include "i1io_helper/PatchListReader.h"
#include "i1io_helper/RZTPatch.h"
#include "model/SpectralSet.h"
#include "runtime/Text.h"

namespace {

// One row in a dual mode with all three conditions: the curves made from the library's floats,
// one set per patch, the compact JSON text of the list.
void RowDataLine(benchmark::State& state) {
    const int64_t patches = state.range(0);
    const std::vector<std::vector<float>> spectra = bench_i1io::RowSpectra(patches);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string line = bench_i1io::RowDataLine(spectra);
        bytes = line.size();
        benchmark::DoNotOptimize(line.data());
        state.PauseTiming();
        // The curves are gone: their queued colour calculations are skipped.
        CMSpectral::RunPendingCalculations();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * patches);
}
BENCHMARK(RowDataLine)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

std::string PatchListArgument(int64_t patches) {
    std::string text = "{";
    for (int64_t i = 0; i < patches; ++i) {
        if (i > 0) text += ", ";
        text += "\"patch-" + std::to_string(i) + "\": {\"X\": " + std::to_string(10 + i % 300) +
                ".5, \"Y\": " + std::to_string(20 + i / 300 % 200) + ", \"rgb\": \"#80C0FF\", \"name\": \"P" +
                std::to_string(i) + "\"}";
    }
    return rt::Base64Encode(text + "}");
}

// The argument of "ScanRZT" decoded and read, and every patch taken with its point, in order.
void DecodePatchList(benchmark::State& state) {
    const std::string argument = PatchListArgument(state.range(0));
    for (auto _ : state) {
        double sum = 0;
        const std::string text = *rt::Base64Decode(argument);
        for (const i1io::PatchEntry& entry : i1io::ReadPatches(text)) {
            const i1io::RZTPatch patch(entry.Value(), entry.id);
            sum += patch.Point().X;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(DecodePatchList)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
