#pragma once
// Text helpers, one of each for the whole system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// The system's one comparison of command words and other compared texts: ASCII case-insensitive.
bool TextEquals(std::string_view a, std::string_view b);

// Removes blanks, tabs, carriage returns and line feeds at both ends.
std::string Trim(std::string_view s);

// The empty text gives no parts; otherwise n separators give n + 1 parts, empty ones kept.
// An empty separator gives the whole text as one part.
std::vector<std::string> Split(std::string_view s, std::string_view separator);

std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// Shortest text that reads back to the same value; locale-free ("0.5", "8", "2.5", "-0.125").
// Non-finite values are written "nan", "inf", "-inf".
std::string DoubleToText(double value);
std::string FloatToText(float value);

// Text to number: the longest leading number after leading blanks and tabs (one sign allowed),
// 0 when there is none. Never throws. "nan", "inf" and hexadecimal forms are no number and give
// 0, so no non-finite value can come out; a number too small for a double reads as 0. A number
// beyond the type's range is out of range, never 0: nullopt, which the caller refuses.
std::optional<double> TextToDouble(std::string_view s);
// The longest leading integer (one sign, decimal digits), 0 when there is none; nullopt when it
// lies beyond 64 bits.
std::optional<int64_t> TextToInt64(std::string_view s);

// Upper-case hexadecimal digits of value, at least minDigits long.
std::string HexText(uint64_t value, int minDigits = 1);

// The UTF-8 sequence that `text` (not empty) starts with: its length and whether it is valid
// (RFC 3629: no overlong form, no surrogate, nothing beyond U+10FFFF, nothing cut off). An
// invalid one is as long as its part that could still have begun a valid sequence, at least one
// byte: the bytes one U+FFFD stands for, the byte after them starting afresh.
struct Utf8Sequence {
    size_t length;
    bool valid;
};
Utf8Sequence Utf8SequenceAt(std::string_view text);

// Strict RFC 4648 Base64 (standard alphabet, '=' padding required to a multiple of four; no
// blanks). Returns nullopt for invalid input; the empty text decodes to the empty text.
std::optional<std::string> Base64Decode(std::string_view text);
std::string Base64Encode(std::string_view bytes);

}  // namespace rt
