/*
 * Checks the helper's table point type: it must be 8 bytes like the vendor's I1_Point,
 * invalidPoint must reject a point only when a coordinate is strictly below -990, and MakePointXY
 * must round two doubles to the nearest float, turning any coordinate outside the float range, NaN
 * or infinity into the invalid -1000.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "i1io_helper/i1IODevice.h"

namespace {

using i1io::i1IODevice;

TEST(PointXY, IsEightBytesLikeTheTablePoint) {
    EXPECT_EQ(sizeof(i1IODevice::PointXY), 8u);
    EXPECT_EQ(sizeof(I1_Point), 8u);
}

// -990 itself is valid and -990.5 is not, so the bound is strict; a NaN coordinate is expected to
// leave the point valid.
TEST(PointXY, InvalidBelowMinus990Strictly) {
    struct Case {
        float x, y;
        bool invalid;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {-990.0f, -990.0f, false},  {-990.5f, 0.0f, true}, {0.0f, -1000.0f, true},
        {-1000.0f, -1000.0f, true}, {nan, 0.0f, false},    {0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(i1IODevice::invalidPoint(i1IODevice::PointXY{c.x, c.y}), c.invalid) << c.x << " " << c.y;
    }
    // The point returned by the argument-free invalidPoint() must itself test invalid.
    EXPECT_TRUE(i1IODevice::invalidPoint(i1IODevice::invalidPoint()));
}

// A coordinate beyond the float range becomes the invalid coordinate, never 0 (a real place) and
// never infinite.
TEST(PointXY, MadeFromNumbersRoundsToTheNearestFloatOrIsInvalidBeyondItsRange) {
    struct Case {
        double x, y;
        float expectedX, expectedY;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {110.2, 120.0, 110.19999694824219f, 120.0f},
        {1e39, 10.0, -1000.0f, 10.0f},
        {20.0, -1e39, 20.0f, -1000.0f},
        {1e300, -1e300, -1000.0f, -1000.0f},
        {nan, inf, -1000.0f, -1000.0f},
        {-5.5, 3.4e38, -5.5f, 3.4e38f},
        {-3.4028234e38, 0.0, -3.4028234e38f, 0.0f},
    };
    for (const Case& c : cases) {
        const i1IODevice::PointXY p = i1IODevice::MakePointXY(c.x, c.y);
        EXPECT_EQ(p.X, c.expectedX) << c.x;
        EXPECT_EQ(p.Y, c.expectedY) << c.y;
    }
    EXPECT_TRUE(i1IODevice::invalidPoint(i1IODevice::MakePointXY(1e39, 10.0)));
    // 110.2 has no exact float, so the nearest one, 110.19999694824219, is what comes back when
    // widened to double.
    EXPECT_EQ(static_cast<double>(i1IODevice::MakePointXY(110.2, 0).X), 110.19999694824219);
}

}  // namespace
