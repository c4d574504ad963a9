// Display escaping takes any bytes: what it gives holds only characters 48 to 127, text that
// needs no escaping comes back unchanged, and every code point becomes itself or "\u" and at
// least four upper-case hex digits, with each ill-formed part of the UTF-8 read as U+FFFD.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exact_helper/PromptEscaping.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsShownAsIs(uint32_t c) { return c >= 48 && c <= 127; }

void AppendEscaped(std::string& out, uint32_t code) {
    if (IsShownAsIs(code)) {
        out.push_back(static_cast<char>(code));
        return;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(code));
    out += hex;
}

// The well-formed UTF-8 sequences by their lead byte: how many bytes follow, and the range of
// the first of them (the others are always 80 to BF).
struct Sequence {
    unsigned char leadLow, leadHigh;
    int following;
    unsigned char secondLow, secondHigh;
};
constexpr Sequence kSequences[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

// The escaped text by the rule: a well-formed sequence is its code point; a lead byte with only
// part of its sequence behind it, or any other byte, is one U+FFFD for the bytes that fit.
std::string ExpectedEscaped(std::string_view bytes) {
    std::string out;
    for (size_t pos = 0; pos < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[pos++]);
        if (lead < 0x80) {
            AppendEscaped(out, lead);
            continue;
        }
        const Sequence* sequence = nullptr;
        for (const Sequence& s : kSequences) {
            if (lead >= s.leadLow && lead <= s.leadHigh) sequence = &s;
        }
        if (!sequence) {
            AppendEscaped(out, 0xFFFD);
            continue;
        }
        uint32_t code = lead & (0x3F >> sequence->following);
        int taken = 0;
        for (; taken < sequence->following && pos < bytes.size(); ++taken, ++pos) {
            const auto byte = static_cast<unsigned char>(bytes[pos]);
            const unsigned char low = taken == 0 ? sequence->secondLow : 0x80;
            const unsigned char high = taken == 0 ? sequence->secondHigh : 0xBF;
            if (byte < low || byte > high) break;
            code = (code << 6) | (byte & 0x3F);
        }
        AppendEscaped(out, taken == sequence->following ? code : 0xFFFD);
    }
    return out;
}

void AppendUtf8(std::string& out, uint32_t code) {
    static constexpr unsigned char kLeadBits[] = {0x00, 0xC0, 0xE0, 0xF0};
    const int following = code < 0x80 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    out.push_back(static_cast<char>(kLeadBits[following] | (code >> (6 * following))));
    for (int i = following - 1; i >= 0; --i)
        out.push_back(static_cast<char>(0x80 | ((code >> (6 * i)) & 0x3F)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string escaped = exact::EscapedForDisplay(input);
    for (unsigned char c : escaped) Require(IsShownAsIs(c));
    Require(escaped == ExpectedEscaped(input));

    std::string plain;
    for (unsigned char c : input) {
        if (IsShownAsIs(c)) plain.push_back(static_cast<char>(c));
    }
    Require(exact::EscapedForDisplay(plain) == plain);

    // Random bytes seldom form long sequences: the bytes read as code points, three to each,
    // reach every length of UTF-8 and the largest code points.
    std::string utf8;
    std::string expected;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint32_t code =
            ((uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2]) % 0x110000;
        if (code >= 0xD800 && code <= 0xDFFF) continue;  // surrogates have no UTF-8 form
        AppendUtf8(utf8, code);
        AppendEscaped(expected, code);
    }
    Require(exact::EscapedForDisplay(utf8) == expected);
    return 0;
}
