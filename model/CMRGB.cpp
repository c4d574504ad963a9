#include "model/CMRGB.h"

#include <cmath>

namespace {

uint8_t ToChannel(double value) {
    // Out-of-range channels are clamped and NaN counts as 0, so the packed colour is always defined.
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    return static_cast<uint8_t>(std::lround(value));
}

}  // namespace

CMRGB::CMRGB(double red, double green, double blue, std::string rgbSpace)
    : CMColor({red, green, blue}, "RGB"), mRGBSpace(std::move(rgbSpace)) {}

double CMRGB::Blue() const { return CoordinateAtIndex(2); }
double CMRGB::Green() const { return CoordinateAtIndex(1); }
double CMRGB::Red() const { return CoordinateAtIndex(0); }
std::string CMRGB::RGBSpace() const { return mRGBSpace; }

CMColor32 CMRGB::ColorValue() const {
    return CMColor32{ToChannel(Red()), ToChannel(Green()), ToChannel(Blue()), 0};
}
