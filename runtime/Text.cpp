#include "runtime/Text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace rt {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <typename T>
std::string ShortestText(T value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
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

}  // namespace

bool TextEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string Trim(std::string_view s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsTrimmed(s[begin])) ++begin;
    while (end > begin && IsTrimmed(s[end - 1])) --end;
    return std::string(s.substr(begin, end - begin));
}

std::vector<std::string> Split(std::string_view s, std::string_view separator) {
    std::vector<std::string> parts;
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
        start = found + separator.size();
    }
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    size_t total = 0;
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

double TextToDouble(std::string_view s) {
    bool negative = false;
    std::string_view rest = AfterBlanksAndSign(s, negative);
    // Only plain decimal numbers count: from_chars would also read "nan", "inf" and hex forms.
    if (rest.empty() || !((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.')) return 0.0;
    double value = 0.0;
    auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return negative ? -value : value;
}

int64_t TextToInt64(std::string_view s) {
    bool negative = false;
    std::string_view rest = AfterBlanksAndSign(s, negative);
    uint64_t magnitude = 0;
    auto result = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, 10);
    if (result.ec != std::errc()) return 0;
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        if (magnitude > kMaxPositive + 1) return 0;
        return static_cast<int64_t>(0 - magnitude);
    }
    if (magnitude > kMaxPositive) return 0;
    return static_cast<int64_t>(magnitude);
}

std::string HexText(uint64_t value, int minDigits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(text.size()) < minDigits) text.insert(text.begin(), '0');
    return text;
}

}  // namespace rt
