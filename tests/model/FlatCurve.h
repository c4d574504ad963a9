#pragma once
// A curve of 36 equal values under M0, for the tests that need many curves and no particular shape.

#include <memory>
#include <vector>

#include "model/CMSpectral.h"

inline std::shared_ptr<CMSpectral> Curve(double level) {
    return std::make_shared<CMSpectral>(std::vector<double>(36, level), "M0", "");
}
