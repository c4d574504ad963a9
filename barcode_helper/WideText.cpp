/*
 * Converts a null-terminated wide text to UTF-8 one character at a time, replacing each value
 * outside the Unicode scalar range with U+FFFD before encoding.
 */
#include "barcode_helper/WideText.h"

#include <cstdint>

namespace barcode {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Surrogates and values above 0x10FFFF are excluded, so AppendUtf8 only ever gets encodable
// values.
bool IsScalarValue(uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        // Example: U+00E9 gives the bytes 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

std::string Utf8FromWide(const wchar_t* text) {
    std::string out;
    // A null pointer skips the loop and yields an empty string.
    for (; text && *text; ++text) {
        auto code = static_cast<uint32_t>(*text);
        AppendUtf8(out, IsScalarValue(code) ? code : kReplacementCharacter);
    }
    return out;
}

}  // namespace barcode
