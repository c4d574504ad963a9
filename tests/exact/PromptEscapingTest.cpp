#include <gtest/gtest.h>

#include "exact_helper/PromptEscaping.h"

namespace {

TEST(DisplayEscaping, EscapesEveryCodePointOutside48To127) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"AZaz09", "AZaz09"},
        {" ", "\\u0020"},
        {".-%", "\\u002E\\u002D\\u0025"},
        {":@[`{~", ":@[`{~"},
        {"\\", "\\"},
        {"\x7F", "\x7F"},
        {"/", "\\u002F"},
        {"\r", "\\u000D"},
        {std::string("\0", 1), "\\u0000"},
        {"\xC3\xA9", "\\u00E9"},            // e acute
        {"\xE2\x80\x99", "\\u2019"},        // right single quotation mark
        {"\xF0\x9F\x98\x80", "\\u1F600"},   // five digits beyond U+FFFF
        {"\xF4\x8F\xBF\xBF", "\\u10FFFF"},  // six digits for the last code point
        // Text that is not UTF-8 reads as U+FFFD, one for each ill-formed part.
        {"\xFF", "\\uFFFD"},
        {"a\xC3", "a\\uFFFD"},
        {"\xE2\x80Z", "\\uFFFDZ"},
        {"\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},             // an encoded surrogate
        {"\xC0\xAF", "\\uFFFD\\uFFFD"},                        // an overlong form
        {"\xF4\x90\x80\x80", "\\uFFFD\\uFFFD\\uFFFD\\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(exact::EscapedForDisplay(c.text), c.escaped) << c.text;
}

TEST(DisplayEscaping, EveryLineEndBecomesOneCarriageReturn) {
    EXPECT_EQ(exact::WithCarriageReturns("a\r\nb\nc\rd"), "a\rb\rc\rd");
    EXPECT_EQ(exact::WithCarriageReturns("\n\r"), "\r\r");
    EXPECT_EQ(exact::WithCarriageReturns("\r\n\r\n"), "\r\r");
}

TEST(DisplayEscaping, ReplaceAllScansOnceFromTheLeft) {
    EXPECT_EQ(exact::ReplaceAll("a b  c", " ", "\\u0020"), "a\\u0020b\\u0020\\u0020c");
    EXPECT_EQ(exact::ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(exact::ReplaceAll("abc", "", "x"), "abc");
}

}  // namespace
