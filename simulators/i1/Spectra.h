#pragma once
// Plausible reflectance spectra, a deterministic function of where a patch lies on the table.

#include <array>
#include <string_view>

namespace i1sim {

constexpr int kSpectrumValues = 36;  // 380 nm to 730 nm in 10 nm steps
using Spectrum = std::array<float, kSpectrumValues>;

// A smooth curve between 0.005 and 0.98: hue, chroma and lightness vary with the position, so
// neighbouring patches differ a little and distant ones a lot. The result index key changes what
// an optical brightener contributes (M1 most, M0 some, M2 none, UV cut below 410 nm); the sample
// number shifts the reading slightly, as repeated readings of one patch would.
Spectrum Reflectance(double x, double y, std::string_view key, int sample);

}  // namespace i1sim
