#pragma once
// Plausible reflectance curves, deterministic in the patch number, so that repeated runs deliver the
// same measurements and converted colour values stay sensible.

#include <string>
#include <vector>

namespace exactsim {

// Reflectance in percent (0 to 100) of patch `patch` under spectral set `set`, one value per
// wavelength in nanometres: a smooth band over a base level, with the measurement conditions
// differing slightly (more below 420 nm for the sets that include UV, less gloss for polarised).
std::vector<float> GeneratedCurve(int patch, int set, const std::vector<int>& wavelengths);

// Values in percent as the scan text carries them: two decimals, single blanks between.
std::string ScanText(const std::vector<float>& percent);

}  // namespace exactsim
