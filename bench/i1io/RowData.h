#pragma once
// The "RowData" line of one chart row as the helper builds it, from spectra like those the
// instrument library hands over, for the benchmarks that weigh the helper's work against it.

#include <memory>
#include <string>
#include <vector>

#include "model/JSONForms.h"
#include "model/SpectralSet.h"

namespace bench_i1io {

// 36 floats of one patch under one condition.
inline std::vector<float> Spectrum(int64_t patch, int key) {
    std::vector<float> values(36);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] =
            0.05f +
            0.9f * static_cast<float>((patch * 7 + key * 13 + static_cast<int64_t>(i) * 3) % 100) / 100;
    }
    return values;
}

// The spectra of a row of `patches` patches under M0, M1 and M2, patch after patch.
inline std::vector<std::vector<float>> RowSpectra(int64_t patches) {
    std::vector<std::vector<float>> spectra;
    for (int64_t p = 0; p < patches; ++p) {
        for (int key = 0; key < 3; ++key) spectra.push_back(Spectrum(p, key));
    }
    return spectra;
}

inline std::shared_ptr<CMSpectral> Curve(const std::vector<float>& spectrum, const char* key) {
    return std::make_shared<CMSpectral>(std::vector<double>(spectrum.begin(), spectrum.end()), key, "");
}

// One row in a dual mode with all three conditions: the curves made from the library's floats,
// one set per patch, the compact JSON text of the list.
inline std::string RowDataLine(const std::vector<std::vector<float>>& spectra) {
    SpectralSetList sets;
    sets.reserve(spectra.size() / 3);
    for (size_t p = 0; p + 2 < spectra.size(); p += 3) {
        sets.push_back(std::make_shared<SpectralSet>(Curve(spectra[p], "M0"), Curve(spectra[p + 1], "M1"),
                                                     Curve(spectra[p + 2], "M2"), nullptr));
    }
    return "RowData 1 " + CompactJSONText(SpectralSet::toJSONMBS(sets));
}

}  // namespace bench_i1io
