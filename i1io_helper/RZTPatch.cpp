#include "i1io_helper/RZTPatch.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <utility>

#include "runtime/Errors.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

constexpr double kAbsentCoordinate = -1000;
constexpr uint32_t kAbsentColor = 0xFF000000;

// The system's text-to-number rule with "#" read as the hexadecimal prefix: the number before
// the "#" when there is one, else the hexadecimal digits after it. Overflow gives 0.
uint64_t ColorNumber(const std::string& text) {
    const size_t hash = text.find('#');
    const std::string before = text.substr(0, hash);
    if (hash == std::string::npos || !rt::Trim(before).empty()) {
        const double value = rt::TextToDouble(before).value_or(0.0);
        return std::fabs(value) < 9.2e18 ? static_cast<uint64_t>(static_cast<int64_t>(value)) : 0;
    }
    uint64_t value = 0;
    for (size_t i = hash + 1; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value >> 60 != 0) return 0;
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}

}  // namespace

RZTPatch::RZTPatch(JSONNode js, std::string id) : mJS(std::move(js)), mID(std::move(id)) {
    if (!mJS.is_object()) throw rt::TypeMismatchException("Patch " + mID + " is not a JSON object");
}

RZTPatch::RZTPatch(const std::string& name, i1IODevice::PointXY point, std::string id)
    : mJS(JSONNode::object()) {
    Name(name);
    X(point.X);
    Y(point.Y);
    mID = std::move(id);
}

double RZTPatch::Coordinate(const char* key) const {
    const auto found = mJS.find(key);
    if (found == mJS.end()) return kAbsentCoordinate;
    if (!found->is_number())
        throw rt::TypeMismatchException(std::string(key) + " of patch " + mID + " is not a number");
    // The table takes 32-bit floats: a value beyond their range has no place there and counts
    // as absent, so the patch is invalid rather than measured somewhere else.
    const double value = found->get<double>();
    return std::isfinite(static_cast<float>(value)) ? value : kAbsentCoordinate;
}

std::string RZTPatch::Text(const char* key) const {
    const auto found = mJS.find(key);
    return found != mJS.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool RZTPatch::PointInvalid() const { return X() == kAbsentCoordinate || Y() == kAbsentCoordinate; }

std::string RZTPatch::Name() const { return Text("name"); }

CMColor32 RZTPatch::RGBColor() const {
    const std::string text = Text("rgb");
    const auto value = static_cast<uint32_t>(text.empty() ? kAbsentColor : ColorNumber(text));
    return CMColor32{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                     static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 24)};
}

}  // namespace i1io
