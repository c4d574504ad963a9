/*
 * Checks barcode::ReportText, which takes the text out of a raw input report. The second byte
 * declares a length that counts itself, so the text is that length minus one of the bytes after
 * it, cut short to the bytes that actually arrived. A report too short to hold that byte gives
 * empty text. Each parameter case pairs the received bytes with the expected string, and every
 * byte passes through unchanged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "barcode_helper/InputReport.h"

namespace {

struct ReportCase {
    const char* name;
    std::vector<unsigned char> received;
    std::string text;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportTextTest : public testing::TestWithParam<ReportCase> {};

// Each report lies in a heap block of exactly its received size, so that the sanitizer build sees
// any read past the received bytes.
TEST_P(ReportTextTest, TakesOnlyTheDeclaredTextThatArrived) {
    const auto& c = GetParam();
    auto block = std::make_unique<unsigned char[]>(c.received.size());
    std::copy(c.received.begin(), c.received.end(), block.get());
    EXPECT_EQ(std::string(barcode::ReportText({block.get(), c.received.size()})), c.text);
}

// FullLengthByte: 0xFF declares 254 text bytes, but only 98 follow the two header bytes of the 100
// received, so 98 come back. The names must stay distinct because they become the test names.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReportTextTest,
    testing::Values(ReportCase{"ThreeTextBytes", {0, 4, 'a', 'b', 'c'}, "abc"},
                    ReportCase{"BytesBeyondTheLengthIgnored", {0, 4, 'a', 'b', 'c', 'd', 'e'}, "abc"},
                    ReportCase{"LengthOneIsEmptyText", {0, 1, 'x'}, ""},
                    ReportCase{"Utf8TakenOverUnchanged", {0, 5, 0xC3, 0xA4, 0xE2, 0x82}, "\xC3\xA4\xE2\x82"},
                    ReportCase{"LineEndKept", {0, 4, 'a', '\n', 'b'}, "a\nb"},
                    ReportCase{"NulKept", {0, 3, 'a', 0}, std::string("a\0", 2)},
                    ReportCase{"LengthByteZero", {0, 0, 'a', 'b'}, ""},
                    ReportCase{"LengthPastReceived", {0, 9, 'x', 'y'}, "xy"},
                    ReportCase{"LengthOnly", {0, 200}, ""}, ReportCase{"NoLengthByte", {7}, ""},
                    ReportCase{"FullLengthByte", std::vector<unsigned char>(100, 0xFF),
                               std::string(98, '\xFF')}),
    [](const auto& info) { return info.param.name; });

}  // namespace
