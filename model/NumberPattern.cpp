/*
 * Formats a double by a number pattern in two steps. ParsePattern splits the pattern text into a
 * literal prefix and suffix and counts the placeholders of the run between them. FormatNumber then
 * writes the absolute value in fixed notation with as many decimals as the fraction has
 * placeholders, trims optional trailing zeros, pads the integer part to its minimum digits and
 * groups it when asked. Last, it puts the sign and the literals around the digits. A pattern
 * without placeholders, or a value that is not finite, falls back to the runtime's default number
 * text.
 */
#include "model/NumberPattern.h"

#include <charconv>
#include <cmath>

#include "runtime/Text.h"

namespace {

bool IsPlaceholder(char c) { return c == '0' || c == '#'; }

struct Pattern {
    std::string_view prefix;
    std::string_view suffix;
    size_t integerZeros = 0;
    size_t fractionZeros = 0;
    size_t fractionDigits = 0;
    bool grouping = false;
};

// Fails only when the text has no placeholder. The run spans from the first to the last
// placeholder, widened by one to take in a '.' directly before it. For example, "(000)" gives
// prefix "(", suffix ")" and integerZeros 3, while "#,##0.0#" gives grouping, integerZeros 1,
// fractionDigits 2 and fractionZeros 1.
bool ParsePattern(std::string_view text, Pattern& pattern) {
    const size_t first = text.find_first_of("0#");
    if (first == std::string_view::npos) return false;
    const size_t last = text.find_last_of("0#");
    const size_t start = (first > 0 && text[first - 1] == '.') ? first - 1 : first;
    pattern.prefix = text.substr(0, start);
    pattern.suffix = text.substr(last + 1);
    bool inFraction = false;
    // Every '.' only sets the fraction state, so a second point changes nothing, and a ',' after
    // the point or any other character is skipped. An integer '#' is counted nowhere, because
    // integer digits are written as needed anyway.
    for (char c : text.substr(start, last + 1 - start)) {
        if (c == '.') {
            inFraction = true;
        } else if (c == ',' && !inFraction) {
            pattern.grouping = true;
        } else if (IsPlaceholder(c)) {
            if (inFraction) {
                ++pattern.fractionDigits;
                if (c == '0') ++pattern.fractionZeros;
            } else if (c == '0') {
                ++pattern.integerZeros;
            }
        }
    }
    return true;
}

// Puts a comma before each digit whose distance to the end is a multiple of three, so "1234567"
// becomes "1,234,567".
std::string Grouped(const std::string& digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string FormatNumber(double value, std::string_view patternText) {
    Pattern pattern;
    if (!std::isfinite(value) || !ParsePattern(patternText, pattern)) return rt::DoubleToText(value);

    // Fixed notation of the largest double has 309 integer digits.
    std::string fixed(320 + pattern.fractionDigits, '\0');
    // The absolute value is rounded here, and the sign is added later, so that a negative value
    // that rounds to zero gets no minus.
    const auto result = std::to_chars(fixed.data(), fixed.data() + fixed.size(), std::fabs(value),
                                      std::chars_format::fixed, static_cast<int>(pattern.fractionDigits));
    fixed.resize(static_cast<size_t>(result.ptr - fixed.data()));

    const size_t point = fixed.find('.');
    std::string integer = fixed.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1);
    while (fraction.size() > pattern.fractionZeros && fraction.back() == '0') fraction.pop_back();
    // Zero is judged after rounding, so -0.001 with "0.00" gives "0.00".
    const bool zero = integer.find_first_not_of('0') == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    if (integer == "0" && pattern.integerZeros == 0) integer.clear();
    if (integer.size() < pattern.integerZeros) integer.insert(0, pattern.integerZeros - integer.size(), '0');
    if (integer.empty() && fraction.empty()) integer.push_back('0');
    if (pattern.grouping) integer = Grouped(integer);

    std::string text(pattern.prefix);
    if (value < 0 && !zero) text += '-';
    text += integer;
    if (!fraction.empty()) text += '.' + fraction;
    text += pattern.suffix;
    return text;
}
