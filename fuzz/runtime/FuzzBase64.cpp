// The Base64 decoder never crashes on any input; what it accepts has exactly one text form; and
// any bytes survive encoding and decoding unchanged.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto decoded = rt::Base64Decode(input)) {
        if (rt::Base64Encode(*decoded) != input) std::abort();
    }

    const auto back = rt::Base64Decode(rt::Base64Encode(input));
    if (!back || *back != input) std::abort();
    return 0;
}
