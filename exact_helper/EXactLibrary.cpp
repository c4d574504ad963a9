/*
 * Locates the eXact library once and narrows doubles to the library's 32-bit floats.
 */
#include "exact_helper/EXactLibrary.h"

#include <cfloat>
#include <cmath>

namespace exact {

const std::string& EXactLibraryPath() {
    static const std::string path = rt::VendorLibraryPath("x86_64/libeXact.so");
    return path;
}

float ToLibraryFloat(double value) {
    // NaN goes as 0.
    if (std::isnan(value)) return 0.0f;
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

}  // namespace exact
