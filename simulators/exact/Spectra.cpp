/*
 * Builds reflectance curves that depend only on the patch number, the set and the wavelengths, and
 * formats them as scan text. GeneratedCurve derives a band's centre, width, base and height from
 * the patch number, evaluates a Gaussian at each wavelength, adjusts by set, rounds and clamps.
 * ScanText turns such values into text.
 */
#include "simulators/exact/Spectra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace exactsim {

std::vector<float> GeneratedCurve(int patch, int set, const std::vector<int>& wavelengths) {
    // Spread patches over the visible range with a small, fixed hash of their number.
    const unsigned p = static_cast<unsigned>(patch);
    // Patch 1 gives centre 457, width 53, base 12 and peak 51; the moduli keep the centre in 420
    // to 699 nm.
    const double centre = 420.0 + (p * 37u) % 280u;
    const double width = 40.0 + (p * 13u) % 60u;
    const double base = 5.0 + (p * 7u) % 20u;
    const double peak = 40.0 + (p * 11u) % 50u;
    std::vector<float> curve;
    curve.reserve(wavelengths.size());
    for (int nm : wavelengths) {
        const double x = (nm - centre) / width;
        double r = base + peak * std::exp(-x * x);
        if (nm < 420 && (set == 0 || set == 1)) r *= 1.04;  // optical brightener under UV
        if (set == 3) r *= 0.97;                            // polarised: no surface gloss
        // Base plus peak reaches 113 at most, so the clamp matters. Rounding to two decimals makes
        // ScanText's output carry the stored value.
        curve.push_back(static_cast<float>(std::clamp(std::round(r * 100.0) / 100.0, 0.0, 100.0)));
    }
    return curve;
}

std::string ScanText(const std::vector<float>& percent) {
    std::string text;
    char number[32];
    for (std::size_t i = 0; i < percent.size(); ++i) {
        // An empty vector gives an empty text.
        std::snprintf(number, sizeof number, "%.2f", static_cast<double>(percent[i]));
        if (i != 0) text += ' ';
        text += number;
    }
    return text;
}

}  // namespace exactsim
