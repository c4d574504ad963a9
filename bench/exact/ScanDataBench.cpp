// "ScanData" of a finished strip scan: the patches' scan texts become spectral sets, whose JSON
// goes out as one framed message. The cost grows linearly with the number of patches.

#include <benchmark/benchmark.h>

#include <string>

#include "exact_helper/App.h"
#include "exact_helper/eXactDevice.h"
#include "runtime/MessageLink.h"
#include "runtime/Text.h"

namespace {

// Scan texts as the instrument gives them: 31 percent values per set, four sets per patch.
class ScannedDevice : public eXactDevice {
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
    const rt::MessageLink link_{rt::Framing::Terminator};
    std::string patchText_;
};

void BM_ScanData(benchmark::State& state) {
    App app(0);
    auto device = XRiteDevice::Create<ScannedDevice>();
    device->ExpectedMeasurements({});  // every set of every patch
    const int64_t patches = state.range(0);
    for (auto _ : state) {
        device->SendSpectralToMain(device->GetScans(patches - 1, false));
        state.PauseTiming();
        // The curves' background colour calculations are no part of building the message.
        CMSpectral::RunPendingCalculations();
        state.ResumeTiming();
    }
    state.SetComplexityN(patches);
    state.counters["bytes"] = static_cast<double>(device->bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanData)
    ->RangeMultiplier(2)
    ->Range(25, 400)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace
