// The reading of the instrument's samples, which chart rows, spots and patch lists share: their
// count, the curve of one sample, the curve of one sample under its key, and the curves of every
// sample key by key.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i1io_helper/I1Library.h"
#include "i1io_helper/i1IODevice.h"
#include "model/CMSpectral.h"
#include "model/NumberPattern.h"
#include "runtime/Application.h"

namespace i1io {

namespace {

constexpr size_t kSpectrumValues = 36;

}  // namespace

int64_t i1IODevice::SampleCount(DeviceHandle handle) {
    return I1_PRO(I1_GetNumberOfAvailableSamples)(ResolveHandle(handle));
}

std::shared_ptr<CMSpectral> i1IODevice::GetSpectrum(int64_t index, const std::string& key) {
    float buffer[kSpectrumValues] = {};
    const ResultType result =
        I1_PRO(I1_GetSpectrum)(ResolveHandle(nullptr), buffer, static_cast<int32_t>(index));
    if (!CheckError(result)) return nullptr;
    const std::vector<double> values(buffer, buffer + kSpectrumValues);
    return std::make_shared<CMSpectral>(values, key, "");
}

// A curve is read only under the key it is filed under: a refused key reads nothing.
std::shared_ptr<CMSpectral> i1IODevice::SpectrumUnderKey(int64_t index, const std::string& key) {
    if (!SetOption(nullptr, "ResultIndexKey", key)) return nullptr;
    return GetSpectrum(index, key);
}

std::optional<CMSpectralList> i1IODevice::getMeasurements(const std::vector<std::string>& keys) {
    WritetoLog("getMeasurements called");
    const int64_t count = SampleCount();
    WritetoLog(std::to_string(count) + " Samples found");
    // A count below zero is no sample either: a measurement without a curve is none.
    if (count < 1) return std::nullopt;
    CMSpectralList curves;
    for (const std::string& key : keys) {
        if (!SetOption(nullptr, "ResultIndexKey", key)) {
            // The samples the library holds now belong to another condition: none is filed as this
            // one, and each stands as a curve that could not be read, which fails the measurement.
            WritetoLog("Could not set resultindexkey for " + key);
            curves.insert(curves.end(), static_cast<size_t>(count), nullptr);
            continue;
        }
        WritetoLog("ResultIndexKey " + key + " set");
        for (int64_t j = 0; j < count; ++j) {
            curves.push_back(GetSpectrum(j, key));
            rt::YieldThread();
        }
    }
    SetOption(nullptr, "IndicatorLedKey", "IndicatorLedSucceeded");
    WritetoLog("Submitting " + FormatNumber(static_cast<double>(curves.size()), "#") +
               " Reflectance Curve(s)");
    return curves;
}

}  // namespace i1io
