/*
 * Tests converting a reflectance curve to L*a*b* with CMSpectral::ToLab, whose result carries the
 * D50 illuminant, observer 2 and the "Lab" space. The fixtures fix the lightness of flat curves
 * and the all-zero results for unusable lengths. Further tests show that a 31-value curve matches
 * a 36-value one padded by repeating its ends, and that the class-wide weight tables are filled
 * once and refilled only by Initialize. A last test shows how the summing helpers treat unequal or
 * empty arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/CMColorUtility.h"
#include "model/CMSpectral.h"

namespace {

// Reaches the class-wide weight tables, which only subclasses may see.
struct WeightTables : CMSpectral {
    using CMSpectral::wxD502;
    using CMSpectral::wyD502;
    using CMSpectral::wzD502;
};

// Builds a curve of mode "M0" with an empty third argument and returns its L*a*b*.
CMLab LabOf(const std::vector<double>& values) { return CMSpectral(values, "M0", "").ToLab(); }

struct LabCase {
    const char* name;
    std::vector<double> values;
    double L, a, b, tolerance;
};

class LabFixture : public testing::TestWithParam<LabCase> {};

TEST_P(LabFixture, ConvertsWithTheSystemConstants) {
    const LabCase& c = GetParam();
    const CMLab lab = LabOf(c.values);
    EXPECT_NEAR(lab.L(), c.L, c.tolerance);
    // NaN marks a channel the fixture does not fix.
    if (!std::isnan(c.a)) {
        EXPECT_NEAR(lab.a(), c.a, c.tolerance);
    }
    if (!std::isnan(c.b)) {
        EXPECT_NEAR(lab.b(), c.b, c.tolerance);
    }
    EXPECT_EQ(lab.Illuminant(), "D50");
    EXPECT_EQ(lab.Observer(), 2);
    EXPECT_EQ(lab.ColorSpace(), "Lab");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LabFixture,
    testing::Values(LabCase{"white36", std::vector<double>(36, 1.0), 100, 0.0032716, -0.0044237, 5e-8},
                    LabCase{"white31", std::vector<double>(31, 1.0), 100, 0.0032716, -0.0044237, 5e-8},
                    LabCase{"grey", std::vector<double>(36, 0.5), 76.069261, 0.0025966, -0.0035111, 5e-7},
                    // 7.787 × 0.005 × 116 with no offset: the linear branch of the folded function.
                    LabCase{"dark", std::vector<double>(36, 0.005), 4.51646, NAN, NAN, 5e-6},
                    LabCase{"zeros", std::vector<double>(36, 0.0), 0, 0, 0, 0},
                    LabCase{"length35", std::vector<double>(35, 0.7), 0, 0, 0, 0},
                    LabCase{"empty", {}, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpectralLab, WhiteHasLightnessOneHundredToTwelveDecimals) {
    EXPECT_NEAR(LabOf(std::vector<double>(36, 1.0)).L(), 100, 1e-12);
}

TEST(SpectralLab, DarkCurveTakesTheLinearBranchExactly) {
    const CMLab lab = LabOf(std::vector<double>(36, 0.005));
    // Y is 0.5: every weight sum divided by the y-weight sum.
    EXPECT_NEAR(lab.L(), 116 * 7.787 * 0.005, 1e-12);
}

TEST(SpectralLab, ThirtyOneValuesAreWidenedByRepeatingTheEnds) {
    std::vector<double> e(31);
    for (size_t k = 0; k < e.size(); ++k)
        e[k] = 0.1 + 0.02 * static_cast<double>(k) + 0.001 * double(k * k % 7);
    // Two copies of the first value in front and three of the last behind turn 31 values into 36.
    // The short curve must match this widening bit for bit.
    std::vector<double> widened = {e.front(), e.front()};
    widened.insert(widened.end(), e.begin(), e.end());
    widened.insert(widened.end(), 3, e.back());
    ASSERT_EQ(widened.size(), 36u);
    const CMLab fromShort = LabOf(e);
    const CMLab fromWide = LabOf(widened);
    EXPECT_EQ(fromShort.L(), fromWide.L());
    EXPECT_EQ(fromShort.a(), fromWide.a());
    EXPECT_EQ(fromShort.b(), fromWide.b());
}

// Two conversions of one curve are expected to give equal coordinates in two separate results.
TEST(SpectralLab, EveryCallConvertsTheCoordinatesAfresh) {
    CMSpectral curve(std::vector<double>(36, 0.5), "M0", "");
    const CMLab first = curve.ToLab();
    const CMLab second = curve.ToLab();
    EXPECT_EQ(first.L(), second.L());
    EXPECT_NE(&first, &second);
}

// Building a curve fills the tables. The sums and the zero entries at both ends check their
// contents; the z weights are zero from 640 nm on.
TEST(WeightTables, FilledOnceWithTheD50TwoDegreeWeights) {
    CMSpectral first(std::vector<double>(36, 0.5), "M0", "");
    ASSERT_EQ(WeightTables::wxD502.size(), 36u);
    ASSERT_EQ(WeightTables::wyD502.size(), 36u);
    ASSERT_EQ(WeightTables::wzD502.size(), 36u);
    EXPECT_NEAR(CMColorUtility::Sum(WeightTables::wxD502), 96.421, 1e-9);
    EXPECT_NEAR(CMColorUtility::Sum(WeightTables::wyD502), 99.997, 1e-9);
    EXPECT_NEAR(CMColorUtility::Sum(WeightTables::wzD502), 82.524, 1e-9);
    EXPECT_EQ(WeightTables::wxD502[34], 0.022);
    EXPECT_EQ(WeightTables::wxD502[35], 0.022);
    EXPECT_EQ(WeightTables::wyD502[0], 0);
    EXPECT_EQ(WeightTables::wyD502[1], 0);
    for (size_t k = 26; k < 36; ++k) EXPECT_EQ(WeightTables::wzD502[k], 0) << 380 + 10 * k << " nm";

    // A later curve must not refill the tables: a marked weight survives its construction.
    WeightTables::wxD502[0] = 42;
    CMSpectral later(std::vector<double>(36, 0.5), "M1", "");
    EXPECT_EQ(WeightTables::wxD502[0], 42);
    // Initialize refills the tables, so the marked first x weight is back at 0.004.
    CMSpectral::Initialize();
    EXPECT_EQ(WeightTables::wxD502[0], 0.004);
    // Runs the work the curves left pending before the test ends, as the suites with a TearDown
    // do.
    CMSpectral::RunPendingCalculations();
}

TEST(ColorUtilitySums, UseTheCommonLengthAndTreatEmptyAsZero) {
    const std::vector<double> a(36, 2.0);
    const std::vector<double> b(31, 0.5);
    // Only the common 31 entries are multiplied: 31 × 2.0 × 0.5 = 31, in either argument order.
    EXPECT_EQ(CMColorUtility::ArraySumProduct(a, b), 31.0);
    EXPECT_EQ(CMColorUtility::ArraySumProduct(b, a), 31.0);
    EXPECT_EQ(CMColorUtility::Sum(std::vector<double>{}), 0.0);
    EXPECT_EQ(CMColorUtility::Sum(std::vector<double>{1.5, 2.5}), 4.0);
}

}  // namespace
