// "ScanData" of a finished strip scan: the patches' scan texts become spectral sets, whose JSON
// goes out as one framed message. The cost grows linearly with the number of patches.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "exact_helper/App.h"
#include "exact_helper/MessageBound.h"
#include "exact_helper/eXactDevice.h"
#include "model/JSONForms.h"
#include "model/SpectralSet.h"
#include "runtime/MessageLink.h"
#include "runtime/Text.h"

namespace {

// Scan texts as the instrument gives them: 31 percent values per set, four sets per patch.
class ScannedDevice : public exact::eXactDevice {
  public:
    ScannedDevice() {
        for (int i = 0; i < 31; ++i) patchText_ += (i ? " " : "") + rt::DoubleToText(20.0 + i * 1.75);
    }
    int64_t GetSpectralSetCount() override { return 4; }
    std::string GetSpectralSetName(int64_t set) override { return "M" + std::to_string(set); }
    std::string ScanGetData(int64_t, int64_t) override { return patchText_; }
    void WriteToMain(std::initializer_list<std::string_view> words) override {
        bytes += link_.Framed(words).size();
    }

    size_t bytes = 0;

  private:
    const rt::MessageLink link_{rt::Framing::Terminator, exact::kMaxMessageBytes};
    std::string patchText_;
};

// Microseconds to build the "ScanData" line alone from the finished sets: the floor the path is
// weighed against. The median of many builds, after a few that warm caches and heap up.
double ScanDataLineUs(const std::vector<std::shared_ptr<SpectralSet>>& sets) {
    constexpr int kWarmUps = 5;
    constexpr int kRuns = 51;
    std::vector<double> built;
    for (int i = 0; i < kWarmUps + kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize("ScanData " + CompactJSONText(SpectralSet::toJSONMBS(sets)));
        const std::chrono::duration<double, std::micro> taken = std::chrono::steady_clock::now() - start;
        if (i >= kWarmUps) built.push_back(taken.count());
    }
    std::nth_element(built.begin(), built.begin() + kRuns / 2, built.end());
    return built[kRuns / 2];
}

// The whole path: scan texts read and cut, curves and sets made, the JSON built and framed.
// path_to_line is its time over the time to build the "ScanData" line alone.
void BM_ScanData(benchmark::State& state) {
    exact::App app(0);
    auto device = exact::XRiteDevice::Create<ScannedDevice>();
    device->ExpectedMeasurements({});  // every set of every patch
    const int64_t patches = state.range(0);
    const double lineUs = ScanDataLineUs(device->GetScans(patches - 1, false));
    CMSpectral::RunPendingCalculations();
    std::chrono::duration<double, std::micro> path{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        device->SendSpectralToMain(device->GetScans(patches - 1, false));
        path += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        // The curves' background colour calculations are no part of building the message.
        CMSpectral::RunPendingCalculations();
        state.ResumeTiming();
    }
    state.SetComplexityN(patches);
    state.counters["bytes"] = static_cast<double>(device->bytes) / static_cast<double>(state.iterations());
    const double pathUs = path.count() / static_cast<double>(state.iterations());
    state.counters["us_per_patch"] = pathUs / static_cast<double>(patches);
    state.counters["line_us"] = lineUs;
    state.counters["path_to_line"] = pathUs / lineUs;
}
BENCHMARK(BM_ScanData)
    ->RangeMultiplier(2)
    ->Range(25, 400)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace
