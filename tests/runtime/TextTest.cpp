/*
 * Tests the rt text helpers: ASCII case-insensitive comparison, trimming, splitting and joining,
 * number-to-text and text-to-number conversion, and hex output. Each test walks a table of inputs
 * and expected results. Split and the number conversions are also checked in reverse: joining the
 * parts must give back the text, and printed numbers must read back to the same value. The parse
 * tests require TextToDouble and TextToInt64 to read the longest leading number, to give 0 for
 * text with none, and to give no value only when the number is beyond the type's range.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Text.h"

namespace {

using rt::DoubleToText;
using rt::FloatToText;
using rt::TextToDouble;
using rt::TextToInt64;

// '[' and '{' differ only in bit 0x20, as 'A' and 'a' do, so a comparison that just cleared that
// bit would call them equal; every pair is also checked in both orders.
TEST(TextEqualsTest, IgnoresAsciiLetterCaseOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Quit", "Quit", true},
        {"Quit", "quit", true},
        {"TRYI1IO", "Tryi1IO", true},
        {"", "", true},
        {"Quit", "Quit ", false},
        {"Quit", "Qui", false},
        {"a", "b", false},
        // Neighbours of the letter ranges differ by the same bit as the letter cases do.
        {"[", "{", false},
        {"@", "`", false},
        {"]", "}", false},
        // Letters outside ASCII are compared byte for byte.
        {"\xC3\xA4", "\xC3\x84", false},
        {"\xC3\xA4", "\xC3\xA4", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::TextEquals(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(rt::TextEquals(c.b, c.a), c.equal) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(TrimTest, RemovesBlanksTabsAndLineEndsAtBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Vertical tab and form feed are kept, and the NUL case is built with an explicit length 2 so
    // that the NUL is part of the text.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"x", "x"},
        {" a ", "a"},
        {"\t\r\na b\n\r\t", "a b"},
        {"a \t b", "a \t b"},
        {"\va\f", "\va\f"},  // only the four listed characters count as white space
        {std::string("\0a", 2), std::string("\0a", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::Trim(c.in), c.out) << '"' << c.in << '"';
}

TEST(SplitTest, EmptyTextHasNoPartsAndSeparatorsKeepEmptyParts) {
    struct Case {
        std::string text;
        std::string separator;
        std::vector<std::string> parts;
    };
    // Empty text gives no parts while a lone separator gives two empty ones; matches are taken
    // left to right without overlap, so "aaa" by "aa" gives "" and then "a".
    const Case cases[] = {
        {"", ",", {}},
        {"", "", {}},
        {"a", ",", {"a"}},
        {"a,b", ",", {"a", "b"}},
        {",", ",", {"", ""}},
        {"a,,b,", ",", {"a", "", "b", ""}},
        {",a", ",", {"", "a"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
        {"a<b>c", "<>", {"a<b>c"}},
        {"aaa", "aa", {"", "a"}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::Split(c.text, c.separator), c.parts)
            << '"' << c.text << "\" by \"" << c.separator << '"';
        if (!c.separator.empty()) {
            EXPECT_EQ(rt::Join(c.parts, c.separator), c.text);
        }
    }
}

TEST(JoinTest, PutsSeparatorBetweenNeighboursOnly) {
    EXPECT_EQ(rt::Join({}, " "), "");
    EXPECT_EQ(rt::Join({"a"}, " "), "a");
    EXPECT_EQ(rt::Join({"a", "", "b"}, ", "), "a, , b");
}

// Each value must get the fewest digits that still read back to it: 0.1 + 0.2 needs 17 significant
// digits, and 1e21 is written with an exponent while 123456789012 is written in full.
TEST(NumberToTextTest, WritesShortestTextForBothWidths) {
    struct DoubleCase {
        double value;
        const char* text;
    };
    const DoubleCase doubles[] = {
        {0.5, "0.5"},
        {8.0, "8"},
        {2.5, "2.5"},
        {-0.125, "-0.125"},
        {0.1, "0.1"},
        {0.0, "0"},
        {100.0, "100"},
        {1e21, "1e+21"},
        {123456789012.0, "123456789012"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& c : doubles) EXPECT_EQ(DoubleToText(c.value), c.text);

    struct FloatCase {
        float value;
        const char* text;
    };
    // A float widened to double first would print as "0.10000000149011612".
    const FloatCase floats[] = {{0.5f, "0.5"}, {8.0f, "8"},   {2.5f, "2.5"},
                                {0.1f, "0.1"}, {1.1f, "1.1"}, {-3.75f, "-3.75"}};
    for (const auto& c : floats) EXPECT_EQ(FloatToText(c.value), c.text);
}

TEST(NumberToTextTest, NonFiniteValuesHaveFixedTexts) {
    EXPECT_EQ(DoubleToText(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(DoubleToText(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(DoubleToText(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(FloatToText(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(FloatToText(-std::numeric_limits<float>::infinity()), "-inf");
}

TEST(NumberToTextTest, TextReadsBackToTheSameValue) {
    const double doubles[] = {DBL_MIN,   DBL_MAX,
                              -DBL_MAX,  std::numeric_limits<double>::denorm_min(),
                              1e-300,    6.02214076e23,
                              0.1 + 0.2, -1234.5678,
                              1.0 / 7,   std::nextafter(1.0, 2.0)};
    // memcmp compares bit patterns, and value_or(0.0) turns a failed parse into a mismatch rather
    // than a crash.
    for (double v : doubles) {
        const double back = TextToDouble(DoubleToText(v)).value_or(0.0);
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << DoubleToText(v);
    }
    const float floats[] = {FLT_MIN,  FLT_MAX,     std::numeric_limits<float>::denorm_min(),
                            1.0f / 3, 16777217.0f, -0.3f};
    // 16777217.0f cannot be stored exactly and is already 16777216 as a float; the read-back
    // double is narrowed before the comparison, so the text need only round to the same float.
    for (float v : floats) {
        EXPECT_EQ(static_cast<float>(TextToDouble(FloatToText(v)).value_or(0.0)), v) << FloatToText(v);
    }
}

// A decimal comma in the global C++ locale must change neither direction of the conversion.
TEST(NumberToTextTest, GlobalLocaleHasNoEffect) {
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet, which writes a comma as decimal point and groups by
    // threes.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const std::string half = DoubleToText(0.5);
    const std::string big = DoubleToText(1234567.0);
    const std::string quarter = FloatToText(0.25f);
    const std::optional<double> read = TextToDouble("1234.5");
    // The results are stored and the previous locale is restored before any check runs, so no
    // later test sees the comma locale.
    std::locale::global(previous);
    EXPECT_EQ(half, "0.5");
    EXPECT_EQ(big, "1234567");
    EXPECT_EQ(quarter, "0.25");
    EXPECT_EQ(read, std::optional<double>(1234.5));
}

TEST(TextToDoubleTest, ReadsLongestLeadingNumberElseZero) {
    struct Case {
        std::string text;
        double value;
    };
    // "12,5" gives 12 because a comma ends the number, "1e" and "1e+" give 1 because an exponent
    // without digits is not read, and "0x1A" gives 0 from its leading zero alone.
    const Case cases[] = {
        {"1.5", 1.5},
        {"  -2.5e3x", -2500.0},
        {"\t7", 7.0},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"12,5", 12.0},
        {"1.5.6", 1.5},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"2E2", 200.0},
        {"007", 7.0},
        {"", 0.0},
        {"   ", 0.0},
        {".", 0.0},
        {"-", 0.0},
        {"--5", 0.0},
        {"+-5", 0.0},
        {"abc", 0.0},
        {"x1", 0.0},
        {"0x1A", 0.0},
        // Non-finite values must never reach a device or a JSON text: they are no number.
        {"nan", 0.0},
        {"NaN", 0.0},
        {"-nan", 0.0},
        {"inf", 0.0},
        {"-inf", 0.0},
        {"Infinity", 0.0},
        {"1.7976931348623157e308", DBL_MAX},
        {std::string(5000, '0') + "1", 1.0},
        // Numbers too small for a double are as near 0 as a double gets.
        {"1e-400", 0.0},
        {"-1e-999", -0.0},
        {"0." + std::string(400, '0') + "1", 0.0},
        {"0e99999", 0.0},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = TextToDouble(c.text);
        ASSERT_TRUE(got.has_value()) << '"' << c.text << '"';
        EXPECT_TRUE(std::isfinite(*got)) << '"' << c.text << '"';
        EXPECT_EQ(*got, c.value) << '"' << c.text << '"';
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked separately: "-1e-999"
        // must give negative zero.
        EXPECT_EQ(std::signbit(*got), std::signbit(c.value)) << '"' << c.text << '"';
    }
}

TEST(TextToDoubleTest, NumbersBeyondTheDoubleRangeAreOutOfRangeNeverZero) {
    // Scaled values exceed DBL_MAX: "0.0001e400" is 1e396 and the 300-zero case is 1e399;
    // 1.7976931348623159e308 lies past the midpoint between DBL_MAX and 2^1024, so it would round
    // to infinity.
    const std::string cases[] = {
        "1e999",
        "-1e999",
        "1e400",
        "  +1.8e308x",
        "1.7976931348623159e308",
        std::string(400, '9'),
        "-" + std::string(400, '9') + ".5",
        "0.0001e400",
        "0." + std::string(300, '0') + "1e700",
        "1e99999999999999999999999",
    };
    for (const std::string& text : cases) EXPECT_EQ(TextToDouble(text), std::nullopt) << '"' << text << '"';
}

TEST(TextToInt64Test, ReadsLongestLeadingIntegerElseZero) {
    struct Case {
        std::string text;
        std::optional<int64_t> value;
    };
    // Reading stops at the first character that is not a digit, without rounding ("1.9" gives 1);
    // leading zeros do not count toward overflow, and the minimum value is read even though its
    // magnitude is one above the maximum.
    const Case cases[] = {
        {"42", 42},
        {" -17abc", -17},
        {"\t5", 5},
        {"+8", 8},
        {"0", 0},
        {"-0", 0},
        {"1.9", 1},
        {"1e3", 1},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"--1", 0},
        {"+-1", 0},
        {"x1", 0},
        {"0x10", 0},
        {std::string(30, '0') + "12", 12},
        // Beyond 64 bits: out of range, never 0.
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {" -99999999999999999999x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToInt64(c.text), c.value) << '"' << c.text << '"';
}

// The width pads with leading zeros but never cuts digits, so 0x12345 at width 2 keeps all five,
// and zero still gives one digit.
TEST(HexTextTest, UpperCaseDigitsPaddedToMinimum) {
    EXPECT_EQ(rt::HexText(0), "0");
    EXPECT_EQ(rt::HexText(255), "FF");
    EXPECT_EQ(rt::HexText(0x1A, 4), "001A");
    EXPECT_EQ(rt::HexText(0x12345, 2), "12345");
    EXPECT_EQ(rt::HexText(5, 0), "5");
    EXPECT_EQ(rt::HexText(UINT64_MAX), "FFFFFFFFFFFFFFFF");
}

}  // namespace
