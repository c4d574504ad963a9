/*
 * Checks FormatNumber against a table of value, pattern and expected text, printing the value and
 * pattern on a mismatch. It also checks that CMLab::ToString formats each of its three coordinates
 * with one pattern and joins them with the given separator.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/CMLab.h"
#include "model/NumberPattern.h"

namespace {

struct PatternCase {
    double value;
    const char* pattern;
    const char* text;
};

class NumberPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(NumberPattern, FormatsByPlaceholders) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(FormatNumber(c.value, c.pattern), c.text) << c.value << " with '" << c.pattern << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberPattern,
    testing::Values(PatternCase{3.14159, "0.00", "3.14"}, PatternCase{2.5, "0.000", "2.500"},
                    PatternCase{1234.5, "#,##0.0#", "1,234.5"}, PatternCase{1234567, "#,##0", "1,234,567"},
                    PatternCase{0.5, "#.##", ".5"}, PatternCase{0.5, "0.##", "0.5"},
                    PatternCase{0, "#.##", "0"}, PatternCase{-7, "(000)", "(-007)"},
                    PatternCase{-0.001, "0.00", "0.00"}, PatternCase{0.125, ".00", ".12"},
                    PatternCase{0.375, ".00", ".38"}, PatternCase{99.5, "0", "100"},
                    PatternCase{12.5, "0.0 %", "12.5 %"},
                    // Text that could mean something to printf is copied as it is.
                    PatternCase{1, "%s%n 0", "%s%n 1"},
                    // No placeholders, or a value that is not finite: the default number text.
                    PatternCase{0.25, "", "0.25"}, PatternCase{0.25, "abc", "0.25"},
                    PatternCase{NAN, "0.0", "nan"}, PatternCase{1e21, "0", "1000000000000000000000"}));

TEST(NumberPattern, ColorValuesFormatEachCoordinate) {
    // -0.25 with "0.0" gives "-0.2", the same half-to-even rounding as in the single-number cases.
    EXPECT_EQ(CMLab(50, -0.25, 3, "D50", 2).ToString("0.0", " | "), "50.0 | -0.2 | 3.0");
}

}  // namespace
