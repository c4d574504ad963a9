// Costs of the data model's hot paths, each beside the plain computation it wraps.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

#include "model/CMColorUtility.h"
#include "model/SpectralSet.h"

namespace {

std::vector<double> Reflectance(double phase) {
    std::vector<double> values(36);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 0.45 + 0.4 * std::sin(phase + 0.17 * static_cast<double>(k));
    return values;
}

// Tables of the same shape as the curve's, so the bare loop does the same arithmetic.
struct Weights : CMSpectral {
    using CMSpectral::wxD502;
    using CMSpectral::wyD502;
    using CMSpectral::wzD502;
};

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

// Building curves and completing every background calculation (L*a*b*, sRGB, announcement).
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

// Node text of a list of four-member sets: writing, and reading back (the curves' background
// work included); bytes are the text's, and the cost must grow linearly with the number of sets.
void BM_SetsNodeTextWrite(benchmark::State& state) {
    const SpectralSetList sets = FourMemberSets(static_cast<size_t>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = CompactJSONText(SpectralSet::toJSONMBS(sets));
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SetsNodeTextWrite)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_SetsNodeTextRead(benchmark::State& state) {
    const std::string text =
        CompactJSONText(SpectralSet::toJSONMBS(FourMemberSets(static_cast<size_t>(state.range(0)))));
    for (auto _ : state) {
        const SpectralSetList read = SpectralSet::FromArrayJSONMBS(JSONNode::parse(text));
        CMSpectral::RunPendingCalculations();
        benchmark::DoNotOptimize(read.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SetsNodeTextRead)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
