/*
 * Checks that barcode::Utf8FromWide encodes each UTF-8 length and its boundary values. A lone
 * surrogate, a value past the Unicode range or a negative wchar_t each become the same three-byte
 * replacement sequence, and the characters around it are kept. A null pointer gives an empty
 * string.
 */
#include <gtest/gtest.h>

#include <string>

#include "barcode_helper/WideText.h"

namespace {

TEST(Utf8FromWide, EncodesEveryLengthAndReplacesNonScalarValues) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {L"", ""},
        {L"Permission denied", "Permission denied"},
        {L"Ger\u00e4t", "Ger\xC3\xA4t"},
        {L"\u20ac", "\xE2\x82\xAC"},
        {L"\U0001F642", "\xF0\x9F\x99\x82"},
        {L"\u07ff\u0800\uffff\U00010000\U0010FFFF",
         "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {std::wstring{static_cast<wchar_t>(0x110000)}, "\xEF\xBF\xBD"},
        {std::wstring{static_cast<wchar_t>(-1)}, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(barcode::Utf8FromWide(c.wide.c_str()), c.utf8);
    }
}

TEST(Utf8FromWide, NullIsEmpty) { EXPECT_EQ(barcode::Utf8FromWide(nullptr), ""); }

}  // namespace
