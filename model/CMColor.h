#pragma once
// Colour values of the data model: a list of 64-bit coordinates and the name of their colour space.
//
// How the system's member names map onto C++ (one rule for the whole data model):
// - Classes, fields, methods and modules keep the system's spelling, letter case included
//   (`CMSpectral::toJSONMBS`, `SpectralSet::tofullString`, `CMColorUtility::DeltaE2000`).
// - Where a base operation spelled with a capital (`ToFullString`, `ToString`) is overridden by one
//   spelled in lower case (`CMSpectral::toFullString`, `CMSpectral::toString`), the C++ override
//   is the base's virtual function, so a call through a `CMColor&` gives the curve's own form; the
//   lower-case spelling is a non-virtual member that calls it.
// - A class-wide operation is a static member of the same name; it differs from the instance
//   operation by its arguments (`toJSONMBS()` of one set, `toJSONMBS(sets)` of a list).
// - A computed property is a const member function of its name (`ChannelCount()`, `LABValue()`);
//   a settable one has an overload taking the new value (`L()` and `L(50.0)`).
// - "None" is an empty std::shared_ptr (or a null pointer where a reference to another set is
//   passed); objects of the system are reference-counted through std::shared_ptr.
// - An event `E` is attached with `SetEHandler(handler)`; the property of the same name reads it.

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A 32-bit colour: red, green, blue and alpha, 8 bits each.
struct CMColor32 {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    uint8_t Alpha = 0;
    bool operator==(const CMColor32&) const = default;
};

class CMColor {
  public:
    CMColor() = default;
    // Copies the values; the caller's array is neither kept nor changed.
    CMColor(std::vector<double> values, std::string space);
    virtual ~CMColor() = default;
    CMColor(const CMColor&) = default;
    CMColor& operator=(const CMColor&) = default;

    virtual int64_t ChannelCount() const;
    virtual std::string ColorSpace() const;
    // Raises InvalidChannelIndexException for an index outside 0 … ChannelCount() - 1.
    virtual double CoordinateAtIndex(int64_t index) const;
    // A copy of the coordinates.
    virtual std::vector<double> GetCoordinates() const;
    // Every coordinate as the default number text, joined by separator.
    virtual std::string ToFullString(std::string_view separator) const;
    // Every coordinate formatted by the number pattern (see model/NumberPattern.h), joined.
    virtual std::string ToString(std::string_view pattern, std::string_view separator) const;

    // A free tag for callers; nothing in the data model sets or reads it.
    std::any Tag;

  protected:
    // The name of a colour space, shared and never changed in place: every value of one of the
    // spaces the data model makes ("Spectral", "Lab", "RGB") holds the same text, not a copy.
    using SpaceName = std::shared_ptr<const std::string>;
    static SpaceName Space(std::string name);

    std::vector<double> Coordinates;
    SpaceName mSpace = Space({});
};
