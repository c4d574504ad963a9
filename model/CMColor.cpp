/*
 * Colour values hold their coordinates and a shared space name. Space() hands out one shared text
 * for each of the three model spaces and for the empty name, so equal colours point at the same
 * string. Both text forms go through one join helper and differ only in how each coordinate is
 * formatted.
 */
#include "model/CMColor.h"

#include <array>

#include "model/ColorModelErrors.h"
#include "model/NumberPattern.h"
#include "runtime/Text.h"

namespace {

template <class Format>
std::string JoinCoordinates(const std::vector<double>& coordinates, std::string_view separator,
                            Format format) {
    std::string text;
    for (size_t i = 0; i < coordinates.size(); ++i) {
        // The separator goes only between coordinates: {a, b} gives format(a), separator,
        // format(b), and an empty list gives empty text.
        if (i > 0) text += separator;
        text += format(coordinates[i]);
    }
    return text;
}

}  // namespace

CMColor::SpaceName CMColor::Space(std::string name) {
    // Never destroyed: colour values are made and freed at any time, also by a global's destructor
    // after main has returned.
    static const std::array<SpaceName, 4>& kShared = *new std::array<SpaceName, 4>{
        std::make_shared<const std::string>("Spectral"), std::make_shared<const std::string>("Lab"),
        std::make_shared<const std::string>("RGB"), std::make_shared<const std::string>()};
    // A linear search over four entries. A name outside them gets a fresh string of its own, so
    // only those four names are ever shared.
    for (const SpaceName& shared : kShared) {
        if (*shared == name) return shared;
    }
    return std::make_shared<const std::string>(std::move(name));
}

CMColor::CMColor(std::vector<double> values, std::string space)
    : Coordinates(std::move(values)), mSpace(Space(std::move(space))) {}

int64_t CMColor::ChannelCount() const { return static_cast<int64_t>(Coordinates.size()); }

std::string CMColor::ColorSpace() const { return *mSpace; }

double CMColor::CoordinateAtIndex(int64_t index) const {
    if (index < 0 || index >= ChannelCount()) throw InvalidChannelIndexException();
    return Coordinates[static_cast<size_t>(index)];
}

std::vector<double> CMColor::GetCoordinates() const { return Coordinates; }

std::string CMColor::ToFullString(std::string_view separator) const {
    return JoinCoordinates(Coordinates, separator, [](double v) { return rt::DoubleToText(v); });
}

std::string CMColor::ToString(std::string_view pattern, std::string_view separator) const {
    return JoinCoordinates(Coordinates, separator, [pattern](double v) { return FormatNumber(v, pattern); });
}
