/*
 * Text conversions and checks shared by the runtime: ASCII case-insensitive comparison, splitting
 * and joining, shortest round-trip number text, strict decimal parsing, hexadecimal text and UTF-8
 * sequence validation. The functions keep no state and work only on what they are given. The two
 * parsers divide the work the same way: AfterBlanksAndSign strips blanks and one sign,
 * std::from_chars reads the magnitude, and the sign is applied afterwards. For doubles, BeyondOne
 * then tells overflow from underflow when from_chars reports out of range.
 */
#include "runtime/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "runtime/Pieces.h"

namespace rt {

namespace {

// Only A to Z are folded, so bytes of 0x80 and above, as in UTF-8, compare exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <typename T>
std::string ShortestText(T value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // 64 bytes are more than the shortest form of any double or float needs, so result.ptr always
    // ends the written text.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Skips leading blanks and tabs and one sign; tells whether the sign was a minus.
std::string_view AfterBlanksAndSign(std::string_view s, bool& negative) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string_view rest = s.substr(i);
    negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    return rest;
}

// For a decimal number that from_chars found beyond the double range: whether it lies beyond 1,
// that is, overflows rather than underflows. Its decimal exponent is that of its first non-zero
// digit plus the written exponent; out of range means far from 0 either way, so the sign decides.
bool BeyondOne(std::string_view number) {
    constexpr int64_t kFar = int64_t{1} << 40;  // no text of ours is this long; keeps sums in range
    size_t i = 0;
    int64_t exponent = 0;
    bool significant = false;
    // Example: "123.4e5" counts three integer digits to reach 3, and the decrement below gives 2
    // (1.234e2). The written exponent 5 then makes 7, so the number lies beyond one.
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        significant = significant || number[i] != '0';
        if (significant) exponent = std::min(exponent + 1, kFar);
    }
    if (significant) --exponent;
    // Example: "0.0001e-400" has no significant integer digit, so the exponent stays 0. The
    // fraction steps it down to -4 at the digit 1, and the written -400 makes -404, so it
    // underflows.
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            if (significant) continue;
            exponent = std::max(exponent - 1, -kFar);
            significant = number[i] != '0';
        }
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool below = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) below = number[i++] == '-';
        int64_t written = 0;
        // from_chars ended the number after the exponent's digits, so only digits remain here; the
        // cap keeps written * 10 from overflowing.
        for (; i < number.size(); ++i) written = std::min(written * 10 + (number[i] - '0'), kFar);
        exponent += below ? -written : written;
    }
    return exponent > 0;
}

}  // namespace

bool TextEquals(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so different sizes can never compare equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string Trim(std::string_view s) { return std::string(TrimmedView(s)); }

std::vector<std::string> Split(std::string_view s, std::string_view separator) {
    std::vector<std::string> parts;
    // Empty input gives no parts rather than one empty part.
    if (s.empty()) return parts;
    if (separator.empty()) {
        parts.emplace_back(s);
        return parts;
    }
    size_t start = 0;
    while (true) {
        size_t found = s.find(separator, start);
        if (found == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, found - start));
        // A separator at the very end leaves start at s.size(), so the next find fails and an
        // empty last part is added: "a," gives "a" and "".
        start = found + separator.size();
    }
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    size_t total = 0;
    // Counts one separator per part, one more than needed, so the appends below never regrow the
    // buffer.
    for (const auto& p : parts) total += p.size() + separator.size();
    std::string text;
    text.reserve(total);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

std::string DoubleToText(double value) { return ShortestText(value); }

std::string FloatToText(float value) { return ShortestText(value); }

std::optional<double> TextToDouble(std::string_view s) {
    bool negative = false;
    std::string_view rest = AfterBlanksAndSign(s, negative);
    // Only plain decimal numbers count: from_chars would also read "nan", "inf" and hex forms.
    if (rest.empty() || !((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.')) return 0.0;
    double value = 0.0;
    auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Only the part from_chars matched is judged, so trailing text, as in "1e999xyz", plays no
        // part.
        if (BeyondOne(std::string_view(rest.data(), static_cast<size_t>(result.ptr - rest.data())))) {
            return std::nullopt;
        }
        // Underflow keeps the sign: "-1e-999" gives -0.0.
        return negative ? -0.0 : 0.0;
    }
    // Example: "." passes the first-character check, but from_chars finds no digits, so it reads
    // as 0.0.
    if (result.ec != std::errc()) return 0.0;
    return negative ? -value : value;
}

std::optional<int64_t> TextToInt64(std::string_view s) {
    bool negative = false;
    std::string_view rest = AfterBlanksAndSign(s, negative);
    uint64_t magnitude = 0;
    // The magnitude is read unsigned, so "-9223372036854775808", whose magnitude is one more than
    // the int64 maximum, still parses.
    auto result = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, 10);
    if (result.ec == std::errc::result_out_of_range) return std::nullopt;
    // No digits after the sign, as in "", "-x" or "+-5", gives 0.
    if (result.ec != std::errc()) return 0;
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        if (magnitude > kMaxPositive + 1) return std::nullopt;
        // The subtraction wraps in unsigned arithmetic and gives the two's-complement pattern, so
        // a magnitude of 2^63 becomes the int64 minimum.
        return static_cast<int64_t>(0 - magnitude);
    }
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

std::string HexText(uint64_t value, int minDigits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // The do-while writes at least one digit, so 0 gives "0". Example: 255 with minDigits 4 gives
    // "FF", then is padded to "00FF".
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(text.size()) < minDigits) text.insert(text.begin(), '0');
    return text;
}

Utf8Sequence Utf8SequenceAt(std::string_view text) {
    // text[0] is read without a check: the caller must pass a non-empty text.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, true};
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs a second byte of A0 or above to shut out overlong three-byte forms. ED stops at
        // 9F to shut out the UTF-16 surrogates D800 to DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs a second byte of 90 or above to shut out overlong four-byte forms. F4 stops at
        // 8F so that nothing exceeds U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Continuation bytes 80 to BF, the overlong two-byte leads C0 and C1, and F5 to FF start
        // no sequence, so one byte is invalid.
        return {1, false};
    }
    for (size_t k = 1; k < length; ++k) {
        const auto c = k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
        // A missing or out-of-range byte at index k ends the sequence at k bytes. Example: E2 28
        // gives {1, false}, and the 28 then starts afresh.
        if (k >= text.size() || c < low || c > high) return {k, false};
        // Only the second byte has a narrowed range; later ones take the plain continuation range.
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

}  // namespace rt
