/*
 * Checks CMColorUtility::DeltaE2000 in three ways. It compares the function against a table of
 * reference pairs in both argument orders. It checks that the lightness, chroma and hue weights
 * reach the lcms2 function cmsCIE2000DeltaE in the order that function takes them. It checks that
 * samples whose illuminant or observer differ raise IncompatibleViewingConditionException with
 * fixed texts. Every sample is built through Lab, which defaults to D50 and observer 2, so only
 * the refusal test varies the viewing conditions.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include "model/CMColorUtility.h"
#include "model/ColorModelErrors.h"

namespace {

// One reference row: the first sample, the second sample and the expected difference.
struct Pair {
    double L1, a1, b1, L2, a2, b2, deltaE;
};

// Sharma, Wu and Dalal (2005), "The CIEDE2000 color-difference formula: implementation notes,
// supplementary test data, and mathematical observations", Table 1 (kL = kC = kH = 1).
constexpr Pair kSharmaPairs[] = {
    {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
    {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
    {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
    {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
    {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
    {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
    {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
    {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
    {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
    {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
    {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
    {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
    {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
    {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
    {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
    {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
    {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
    {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
    {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
    {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
};

// Defaults to D50 and observer 2, so two samples built without these arguments always share
// viewing conditions.
CMLab Lab(double L, double a, double b, const char* illuminant = "D50", int64_t observer = 2) {
    return CMLab(L, a, b, illuminant, observer);
}

// The difference must not depend on argument order, so each row is checked both ways; the
// tolerance of 1e-4 matches the four decimals of the table.
TEST(DeltaE2000, MatchesTheSharmaPairsInBothOrders) {
    int pairNumber = 0;
    for (const Pair& p : kSharmaPairs) {
        // Numbers rows from 1, so a failure names the table row.
        SCOPED_TRACE(++pairNumber);
        const CMLab first = Lab(p.L1, p.a1, p.b1);
        const CMLab second = Lab(p.L2, p.a2, p.b2);
        EXPECT_NEAR(CMColorUtility::DeltaE2000(first, second, 1, 1, 1), p.deltaE, 1e-4);
        EXPECT_NEAR(CMColorUtility::DeltaE2000(second, first, 1, 1, 1), p.deltaE, 1e-4);
    }
    // Guards the table itself: dropping or adding a row without updating this count fails here.
    EXPECT_EQ(pairNumber, 34);
}

// With a = b = 0 only the lightness term is nonzero, so the result is divided by kL. Raising kL
// from 1 to 2 halves 9.47058 to 4.73529, which shows that the first weight is the lightness
// weight.
TEST(DeltaE2000, PassesTheWeightsInLightnessChromaHueOrder) {
    EXPECT_EQ(CMColorUtility::DeltaE2000(Lab(50, 10, -20), Lab(50, 10, -20), 1, 1, 1), 0);
    EXPECT_NEAR(CMColorUtility::DeltaE2000(Lab(50, 0, 0), Lab(60, 0, 0), 1, 1, 1), 9.47058, 5e-6);
    EXPECT_NEAR(CMColorUtility::DeltaE2000(Lab(50, 0, 0), Lab(60, 0, 0), 2, 1, 1), 4.73529, 5e-6);
    // The same coordinates as the CMLab samples below, in the form lcms2 takes, so the reference
    // is computed directly.
    const cmsCIELab first{50, 20, -10};
    const cmsCIELab second{55, 12, 3};
    // Each weight takes each position once. If the arguments were passed in another order, lcms2
    // would receive other values than this call and the exact comparison would notice.
    for (auto [kL, kC, kH] :
         {std::tuple{1.0, 2.0, 3.0}, std::tuple{3.0, 1.0, 2.0}, std::tuple{2.0, 3.0, 1.0}}) {
        EXPECT_EQ(CMColorUtility::DeltaE2000(Lab(50, 20, -10), Lab(55, 12, 3), kL, kC, kH),
                  cmsCIE2000DeltaE(&first, &second, kL, kC, kH));
    }
}

// Covers three mismatches: observer only, illuminant only, and an empty illuminant.
TEST(DeltaE2000, RefusesDifferentViewingConditions) {
    struct Case {
        const char* illuminant;
        int64_t observer;
    };
    for (const Case& c : {Case{"D50", 10}, Case{"D65", 2}, Case{"", 2}}) {
        SCOPED_TRACE(std::string(c.illuminant) + "/" + std::to_string(c.observer));
        try {
            // The first sample is D50/2 from the defaults; only the second varies.
            CMColorUtility::DeltaE2000(Lab(50, 0, 0), Lab(60, 0, 0, c.illuminant, c.observer), 1, 1, 1);
            // Reached only when the call returned instead of throwing.
            FAIL() << "no error";
        } catch (const IncompatibleViewingConditionException& e) {
            // The error carries number -1 and the same text as both Message and Reason; any other
            // exception type escapes the test and fails it.
            EXPECT_EQ(e.ErrorNumber, -1);
            EXPECT_EQ(e.Message, "Illuminant and Observer must match between samples.");
            EXPECT_EQ(e.Reason, "Illuminant and Observer must match between samples.");
        }
    }
}

}  // namespace
