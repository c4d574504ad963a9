#pragma once
// A CIE L*a*b* value: coordinates 0 = L, 1 = a, 2 = b, colour space "Lab".

#include <cstdint>
#include <string>
#include <string_view>

#include "model/CMColor.h"

class CMLab : public CMColor {
  public:
    CMLab(double L, double a, double b, std::string illuminant, int64_t observer);
    // Reads the record form written by toDictionaryString; the result is always "D50", observer 2.
    // Fewer than four fields, or a number beyond the double range, raise rt::OutOfBoundsException.
    explicit CMLab(std::string_view record);

    virtual double a() const;
    virtual void a(double value);
    virtual double b() const;
    virtual void b(double value);
    virtual const std::string& Illuminant() const;
    virtual double L() const;
    virtual void L(double value);
    // Clamps L to 0 … 100 and a, b to -128 … 128 in place; NaN stays NaN.
    virtual void Limit();
    virtual int64_t Observer() const;
    // Name, L, a and b joined by NUL characters ("Untitled" for a blank name).
    virtual std::string toDictionaryString() const;

    // Display name, used only by the record form.
    std::string Name;

  private:
    double& Channel(size_t index);
    double Channel(size_t index) const;

    std::string mIlluminant;
    int64_t mObserver = 0;
};
