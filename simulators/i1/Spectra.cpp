/*
 * Builds a reflectance spectrum for a table position from four Gaussian bands at 36 wavelengths.
 * Band shapes are computed once into a static table, and each call weights them by a hue, chroma
 * and level taken from x and y.
 */
#include "Spectra.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace i1sim {
namespace {

// Uses floor, so Fraction(-0.25) is 0.75 and negative coordinates still give 0 to 1.
double Fraction(double v) { return v - std::floor(v); }

// A Gaussian of height 1: 1 at the centre and about 0.61 one width away.
double Band(double wavelength, double centre, double width) {
    double d = (wavelength - centre) / width;
    return std::exp(-0.5 * d * d);
}

// The wavelength of value `i` of a spectrum, in nm.
double Wavelength(std::size_t i) { return 380.0 + 10.0 * static_cast<double>(i); }

// The bands at each wavelength of a spectrum: the same for every patch, so worked out once.
struct Bands {
    std::array<double, kSpectrumValues> blue, green, red, brightener;
};

const Bands& BandsAtEachWavelength() {
    // A function-local static is initialised once, on first use, even when first used from several
    // threads.
    static const Bands bands = [] {
        Bands b{};
        for (std::size_t i = 0; i < b.blue.size(); ++i) {
            const double wavelength = Wavelength(i);
            b.blue[i] = Band(wavelength, 450, 35);
            b.green[i] = Band(wavelength, 540, 40);
            b.red[i] = Band(wavelength, 625, 55);
            b.brightener[i] = Band(wavelength, 440, 18);
        }
        return b;
    }();
    return bands;
}

}  // namespace

Spectrum Reflectance(double x, double y, std::string_view key, int sample) {
    constexpr double kTurn = 2 * std::numbers::pi;
    // At x 0, y 0 and sample 0, hue is 0, chroma 0.1 and level 0.06, so blue is 1 and green and
    // red are 0.25 each.
    const double hue = kTurn * Fraction(x * 0.0123 + y * 0.0071);
    const double chroma = 0.1 + 0.35 * Fraction(y * 0.0173 + x * 0.0029);
    const double level = 0.06 + 0.55 * Fraction((x + 2 * y) * 0.0047) + 0.002 * sample;
    const double blue = 0.5 + 0.5 * std::cos(hue);
    const double green = 0.5 + 0.5 * std::cos(hue - kTurn / 3);
    const double red = 0.5 + 0.5 * std::cos(hue + kTurn / 3);
    const double brightener = key == "M1" ? 0.06 : key == "M0" ? 0.035 : 0.0;
    const bool ultravioletCut = key == "M2";

    const Bands& bands = BandsAtEachWavelength();
    Spectrum spectrum{};
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        const double wavelength = Wavelength(i);
        double r = level + chroma * (blue * bands.blue[i] + green * bands.green[i] + red * bands.red[i]);
        r += brightener * bands.brightener[i];
        if (ultravioletCut && wavelength < 410) r *= 0.9;
        spectrum[i] = float(std::clamp(r, 0.005, 0.98));
    }
    return spectrum;
}

}  // namespace i1sim
