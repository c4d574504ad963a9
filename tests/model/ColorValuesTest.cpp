/*
 * Checks the colour value types by their observable results. For `CMColor`, these are channel
 * indexing, its errors and copies of coordinates in and out. For `CMLab`, they are its space,
 * illuminant and observer, its setters, `Limit` clamping and the NUL-joined dictionary record both
 * written and read back. For `CMRGB`, they are its channels and the rounding and packing of
 * `ColorValue` into `CMColor32`. Two parameterized suites feed the clamping and packing cases from
 * value tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/CMLab.h"
#include "model/CMRGB.h"
#include "model/ColorModelErrors.h"

namespace {

TEST(ColorValue, CoordinateAtIndexRaisesOutsideTheChannels) {
    const CMColor color({1.5, 2.5, 3.5}, "Test");
    EXPECT_EQ(color.CoordinateAtIndex(2), 3.5);
    EXPECT_EQ(color.CoordinateAtIndex(0), 1.5);
    const CMColor empty({}, "Test");
    EXPECT_EQ(empty.ChannelCount(), 0);
    EXPECT_EQ(empty.ToFullString(", "), "");
    struct Case {
        const CMColor* color;
        int64_t index;
    };
    // Valid indexes run from 0 to `ChannelCount` - 1, so a colour with no channels refuses even
    // index 0.
    for (const Case& c : {Case{&color, -1}, Case{&color, 3}, Case{&empty, 0}, Case{&empty, -1}}) {
        SCOPED_TRACE(c.index);
        try {
            c.color->CoordinateAtIndex(c.index);
            FAIL() << "no error";
        } catch (const InvalidChannelIndexException& e) {
            EXPECT_EQ(e.ErrorNumber, -1);
            EXPECT_EQ(e.Message, "Invalid Channel Index Referenced");
            EXPECT_EQ(e.Reason, "Indexed Channel Does Not Exist");
        }
    }
}

// Changing the vector passed in, or the vector returned, must leave the colour's own values
// unchanged.
TEST(ColorValue, NeverSharesItsCoordinates) {
    std::vector<double> values = {0.5, 0.25};
    const CMColor color(values, "Test");
    values[0] = 9;
    std::vector<double> copy = color.GetCoordinates();
    copy[1] = 9;
    EXPECT_EQ(color.GetCoordinates(), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(color.ToFullString(";"), "0.5;0.25");
}

TEST(ColorValue, LabAndRGBKeepTheirSpacesAndChannels) {
    const CMLab lab(50, 10, -20, "D50", 2);
    EXPECT_EQ(lab.ColorSpace(), "Lab");
    EXPECT_EQ(lab.ChannelCount(), 3);
    EXPECT_EQ(lab.Illuminant(), "D50");
    EXPECT_EQ(lab.Observer(), 2);
    EXPECT_EQ(lab.GetCoordinates(), (std::vector<double>{50, 10, -20}));
    const CMRGB rgb(10, 20, 30, "sRGB");
    EXPECT_EQ(rgb.ColorSpace(), "RGB");
    EXPECT_EQ(rgb.RGBSpace(), "sRGB");
    EXPECT_EQ(rgb.Red(), 10);
    EXPECT_EQ(rgb.Green(), 20);
    EXPECT_EQ(rgb.Blue(), 30);
}

TEST(ColorValue, LabSettersWriteTheirOwnChannel) {
    CMLab lab(1, 2, 3, "D50", 2);
    lab.L(10);
    lab.a(20);
    lab.b(30);
    EXPECT_EQ(lab.GetCoordinates(), (std::vector<double>{10, 20, 30}));
}

struct LimitCase {
    double L, a, b;
    double limitedL, limitedA, limitedB;
};

class LabLimit : public testing::TestWithParam<LimitCase> {};

// L is clamped to 0..100, and a and b to -128..128. Values exactly on a bound are kept, so -5
// becomes 0, 130 becomes 128, and -128 stays -128.
TEST_P(LabLimit, ClampsStrictlyOutsideTheBounds) {
    const LimitCase& c = GetParam();
    CMLab lab(c.L, c.a, c.b, "D50", 2);
    lab.Limit();
    EXPECT_EQ(lab.L(), c.limitedL);
    EXPECT_EQ(lab.a(), c.limitedA);
    EXPECT_EQ(lab.b(), c.limitedB);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabLimit,
                         testing::Values(LimitCase{-5, -200, -300, 0, -128, -128},
                                         LimitCase{120, 130, 140, 100, 128, 128},
                                         LimitCase{0, -128, 128, 0, -128, 128},
                                         LimitCase{100, 128, -128, 100, 128, -128},
                                         LimitCase{50.5, -0.5, 127.9, 50.5, -0.5, 127.9}));

// NaN fails every comparison, so neither bound applies to it, while b = 200 is still clamped to
// 128.
TEST(LabLimit, LeavesNaNAsItIs) {
    CMLab lab(NAN, NAN, 200, "D50", 2);
    lab.Limit();
    EXPECT_TRUE(std::isnan(lab.L()));
    EXPECT_TRUE(std::isnan(lab.a()));
    EXPECT_EQ(lab.b(), 128);
}

// A blank or whitespace-only name is written as "Untitled", and other names are written untrimmed.
// Reading trims the name and always gives D50 and observer 2, whatever the record was written
// with.
TEST(LabRecord, WritesNameAndChannelsJoinedByNul) {
    using namespace std::string_literals;
    CMLab lab(50, 0.5, -20.25, "D65", 10);
    EXPECT_EQ(lab.toDictionaryString(), "Untitled\0"s + "50\0"s + "0.5\0"s + "-20.25");
    lab.Name = " \t ";
    EXPECT_EQ(lab.toDictionaryString().substr(0, 9), "Untitled\0"s);
    lab.Name = " Cyan ";
    const std::string record = lab.toDictionaryString();
    EXPECT_EQ(record.substr(0, 7), " Cyan \0"s);

    const CMLab read(record);
    EXPECT_EQ(read.Name, "Cyan");
    EXPECT_EQ(read.GetCoordinates(), (std::vector<double>{50, 0.5, -20.25}));
    EXPECT_EQ(read.Illuminant(), "D50");
    EXPECT_EQ(read.Observer(), 2);
    EXPECT_EQ(read.ColorSpace(), "Lab");
}

// Fewer than four fields throws. The text " 1 " reads as 1, "x" reads as 0, and a fifth field is
// ignored.
TEST(LabRecord, NeedsFourFieldsAndIgnoresMore) {
    using namespace std::string_literals;
    EXPECT_THROW(CMLab("Name\0"s + "1\0"s + "2"), rt::OutOfBoundsException);
    const CMLab read("Name\0"s + " 1 \0"s + "x\0"s + "3\0"s + "4");
    EXPECT_EQ(read.GetCoordinates(), (std::vector<double>{1, 0, 3}));
}

struct ColorValueCase {
    double red, green, blue;
    CMColor32 packed;
};

class RGBColorValue : public testing::TestWithParam<ColorValueCase> {};

TEST_P(RGBColorValue, RoundsAndPacksTheChannels) {
    const ColorValueCase& c = GetParam();
    EXPECT_EQ(CMRGB(c.red, c.green, c.blue, "sRGB").ColorValue(), c.packed);
}

// Channels round half up, so 127.5 becomes 128, then are clamped to 0..255. NaN packs as 0, and
// the fourth byte is always 0 in these cases.
INSTANTIATE_TEST_SUITE_P(Cases, RGBColorValue,
                         testing::Values(ColorValueCase{12.4, 200.6, 99.6, {12, 201, 100, 0}},
                                         ColorValueCase{0, 255, 127.5, {0, 255, 128, 0}},
                                         ColorValueCase{-3, 300, NAN, {0, 255, 0, 0}}));

}  // namespace
