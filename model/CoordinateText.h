#pragma once
// The readers' one conversion of a coordinate's text (not part of the public interface).

#include <optional>
#include <string>
#include <string_view>

#include "runtime/Errors.h"
#include "runtime/SystemLog.h"
#include "runtime/Text.h"

// The system's text-to-number rule (a text that is no number reads as 0). A number beyond the
// double range is refused with rt::OutOfBoundsException naming the text: it has no value a curve
// or an L*a*b* value could hold, and 0 would pass for a measured one.
inline double CoordinateOfText(std::string_view text) {
    if (const std::optional<double> number = rt::TextToDouble(text)) return *number;
    constexpr size_t kShown = 64;
    throw rt::OutOfBoundsException("Number out of range: \"" + rt::Excerpt(text, kShown) + "\"");
}
