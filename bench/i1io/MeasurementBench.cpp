// The helper's own work on measurement data, without any instrument: building the "RowData" line
// of one chart row, and decoding and reading a patch list of a given length.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "i1io_helper/PatchListReader.h"
#include "i1io_helper/RZTPatch.h"
#include "model/SpectralSet.h"
#include "runtime/Text.h"

namespace {

// Spectra as the instrument library hands them over: 36 floats.
std::vector<float> Spectrum(int64_t patch, int key) {
    std::vector<float> values(36);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] =
            0.05f +
            0.9f * static_cast<float>((patch * 7 + key * 13 + static_cast<int64_t>(i) * 3) % 100) / 100;
    }
    return values;
}

std::shared_ptr<CMSpectral> Curve(const std::vector<float>& spectrum, const char* key) {
    return std::make_shared<CMSpectral>(std::vector<double>(spectrum.begin(), spectrum.end()), key, "");
}

// One row in a dual mode with all three conditions: the curves made from the library's floats,
// one set per patch, the compact JSON text of the list.
void RowDataLine(benchmark::State& state) {
    const int64_t patches = state.range(0);
    std::vector<std::vector<float>> spectra;
    for (int64_t p = 0; p < patches; ++p) {
        for (int key = 0; key < 3; ++key) spectra.push_back(Spectrum(p, key));
    }
    size_t bytes = 0;
    for (auto _ : state) {
        SpectralSetList sets;
        sets.reserve(static_cast<size_t>(patches));
        for (int64_t p = 0; p < patches; ++p) {
            const auto* s = &spectra[static_cast<size_t>(p) * 3];
            sets.push_back(std::make_shared<SpectralSet>(Curve(s[0], "M0"), Curve(s[1], "M1"),
                                                         Curve(s[2], "M2"), nullptr));
        }
        const std::string line = "RowData 1 " + CompactJSONText(SpectralSet::toJSONMBS(sets));
        bytes = line.size();
        benchmark::DoNotOptimize(line.data());
        state.PauseTiming();
        sets.clear();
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
        JSONNode list = i1io::ReadPatchList(*rt::Base64Decode(argument));
        double sum = 0;
        for (auto& [id, value] : list.items()) {
            const RZTPatch patch(std::move(value), id);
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
