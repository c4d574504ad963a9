#pragma once
// An RGB value: coordinates 0 = red, 1 = green, 2 = blue (0 … 255), colour space "RGB".

#include <string>

#include "model/CMColor.h"

class CMRGB : public CMColor {
  public:
    CMRGB(double red, double green, double blue, std::string rgbSpace);

    virtual double Blue() const;
    // The channels rounded to the nearest integer (halves away from zero), clamped to 0 … 255
    // (NaN as 0), alpha 0.
    virtual CMColor32 ColorValue() const;
    virtual double Green() const;
    virtual double Red() const;
    virtual std::string RGBSpace() const;

  private:
    std::string mRGBSpace;
};
