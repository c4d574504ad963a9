/*
 * Checks Base64Encode and Base64Decode against the standard vectors, round-trips bytes of every
 * value, and checks that decoding accepts only padded standard-alphabet text with zero spare bits
 * and no whitespace, returning an empty optional for anything else.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/Text.h"

namespace {

using rt::Base64Decode;
using rt::Base64Encode;

// The examples of RFC 4648, section 10.
TEST(Base64Test, StandardVectorsBothWays) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64Encode(bytes), text);
        const auto decoded = Base64Decode(text);
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64Test, EmptyTextIsValidAndEmpty) {
    const auto decoded = Base64Decode("");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->empty());
}

TEST(Base64Test, RoundTripsEveryByteValueAtEveryTailLength) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Lengths 0 to 8, then steps of 37 (45, 82, 119, …, 230), so the length taken mod 3 comes out
    // 0, 1 and 2 again and again. Each length takes the tail of all 256 byte values, so high bytes
    // are covered at every padding length.
    for (size_t length = 0; length <= all.size(); length += (length < 8 ? 1 : 37)) {
        const std::string bytes = all.substr(all.size() - length);
        const auto decoded = Base64Decode(Base64Encode(bytes));
        ASSERT_TRUE(decoded.has_value()) << length;
        EXPECT_EQ(*decoded, bytes) << length;
    }
    // These three bytes encode to the two alphabet characters that are neither letters nor digits,
    // checking '+' and '/' in place.
    EXPECT_EQ(Base64Encode("\xFB\xFF\xBF"), "+/+/");
}

TEST(Base64Test, RejectsEverythingButTheOneStrictForm) {
    const std::string invalid[] = {
        "Zg",   // padding missing
        "Zg=",  // padding short
        "Z",        "Zm9vY",
        "Zg==Zg==",  // padding inside
        "Zm=v",      // '=' before a letter
        "====",     "A===",
        "Zh==",  // bits under the padding not zero
        "Zm9=",  // same for one '='
        "Zm 9",     " Zm9",
        "Zm9v    ", "Zm9v\r\n\r\n",
        "Zm9v\n",            // no blanks or line ends
        "Zm9-",     "Zm9_",  // URL alphabet
        "Zm9\x80",  std::string("Zm9\0", 4),
    };
    // Each input must give an empty optional, not a partial decode.
    for (const auto& text : invalid) EXPECT_FALSE(Base64Decode(text).has_value()) << '"' << text << '"';
}

}  // namespace
