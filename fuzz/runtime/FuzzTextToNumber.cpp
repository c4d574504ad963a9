// Text to number never fails on any input and never yields a non-finite value; the number texts
// it produces read back to the same value; an integer beyond 64 bits is a large number, not a
// small one.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/Text.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::optional<double> read = rt::TextToDouble(input);
    const double value = read.value_or(0.0);
    if (!std::isfinite(value)) std::abort();
    if (!SameBits(rt::TextToDouble(rt::DoubleToText(value)).value_or(1.0), value)) std::abort();
    const float narrow = static_cast<float>(value);
    if (std::isfinite(narrow) &&
        static_cast<float>(rt::TextToDouble(rt::FloatToText(narrow)).value_or(1.0)) != narrow) {
        std::abort();
    }

    const std::optional<int64_t> readInteger = rt::TextToInt64(input);
    const int64_t integer = readInteger.value_or(0);
    if (rt::TextToInt64(std::to_string(integer)) != integer) std::abort();
    // Without a fraction or an exponent, an integer beyond 64 bits is as large a double.
    if (!readInteger && read && std::fabs(*read) < 9.2e18 &&
        input.find_first_of(".eE") == std::string_view::npos) {
        std::abort();
    }
    // Where both read the same short integer, they must agree.
    if (integer != 0 && std::abs(integer) < (int64_t{1} << 53) &&
        input.find_first_of(".eE") == std::string_view::npos && value != static_cast<double>(integer)) {
        std::abort();
    }
    return 0;
}
