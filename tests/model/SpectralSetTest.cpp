/*
 * Tests SpectralSet, which holds up to four curves in the slots M0 to M3 and compares them with
 * another set by CIEDE2000. Each per-slot difference gives NaN when either set lacks that slot.
 * The average, minimum and maximum cover only the slots both sets fill, and give NaN when no slot
 * is shared or any difference is NaN. Comparing with a null set raises NilObjectException once
 * this set holds a compared slot. Further tests cover the representative curve and the list
 * constructor, which files curves by their mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/CMColorUtility.h"
#include "model/SpectralSet.h"
#include "runtime/Errors.h"

namespace {

// Values rise linearly from level to level + tilt across the 36 entries: Curve("M0", 0.45, 0.2)
// runs from 0.45 to 0.65. This gives differing curves without hand-written arrays.
std::shared_ptr<CMSpectral> Curve(const std::string& mode, double level, double tilt = 0) {
    std::vector<double> values(36);
    for (size_t k = 0; k < values.size(); ++k) values[k] = level + tilt * static_cast<double>(k) / 35.0;
    return std::make_shared<CMSpectral>(values, mode, "");
}

// The reference difference, computed straight from both curves' L*a*b* with all three weights at
// 1.
double Expected(const std::shared_ptr<CMSpectral>& a, const std::shared_ptr<CMSpectral>& b) {
    return CMColorUtility::DeltaE2000(a->ToLab(), b->ToLab(), 1, 1, 1);
}

using Difference = double (SpectralSet::*)(const SpectralSet*, double, double, double) const;
// All seven difference methods share one signature, so one loop can call each through a member
// pointer.
constexpr Difference kAll[] = {&SpectralSet::M0DeltaE2000,  &SpectralSet::M1DeltaE2000,
                               &SpectralSet::M2DeltaE2000,  &SpectralSet::M3DeltaE2000,
                               &SpectralSet::AvgDeltaE2000, &SpectralSet::MinDeltaE2000,
                               &SpectralSet::MaxDeltaE2000};

class SpectralSetTest : public testing::Test {
  protected:
    // Runs what the curves left pending, so no test's work outlives it.
    void TearDown() override { CMSpectral::RunPendingCalculations(); }
};

TEST_F(SpectralSetTest, SameCurveGivesZeroAndMissingConditionsNaN) {
    const auto curve = Curve("M0", 0.5);
    const SpectralSet a(curve, nullptr, nullptr, nullptr);
    const SpectralSet b(curve, nullptr, nullptr, nullptr);
    EXPECT_EQ(a.M0DeltaE2000(&b, 1, 1, 1), 0);
    EXPECT_EQ(a.AvgDeltaE2000(&b, 1, 1, 1), 0);
    EXPECT_EQ(a.MinDeltaE2000(&b, 1, 1, 1), 0);
    EXPECT_EQ(a.MaxDeltaE2000(&b, 1, 1, 1), 0);
    EXPECT_TRUE(std::isnan(a.M1DeltaE2000(&b, 1, 1, 1)));
    EXPECT_TRUE(std::isnan(a.M2DeltaE2000(&b, 1, 1, 1)));
    EXPECT_TRUE(std::isnan(a.M3DeltaE2000(&b, 1, 1, 1)));
}

// Only M0 is in both sets, so the average, minimum and maximum all reduce to the M0 difference.
TEST_F(SpectralSetTest, AggregatesOnlyTheConditionsBothSetsHave) {
    const SpectralSet a(Curve("M0", 0.5), nullptr, Curve("M2", 0.4), nullptr);
    const SpectralSet b(Curve("M0", 0.45, 0.2), Curve("M1", 0.4), nullptr, nullptr);
    const double d0 = Expected(a.M0, b.M0);
    ASSERT_GT(d0, 0);
    EXPECT_EQ(a.M0DeltaE2000(&b, 1, 1, 1), d0);
    for (Difference aggregate :
         {&SpectralSet::AvgDeltaE2000, &SpectralSet::MinDeltaE2000, &SpectralSet::MaxDeltaE2000}) {
        EXPECT_EQ((a.*aggregate)(&b, 1, 1, 1), d0);
    }
}

TEST_F(SpectralSetTest, AverageMinimumAndMaximumOfThreeConditions) {
    const SpectralSet a(Curve("M0", 0.5), Curve("M1", 0.3), Curve("M2", 0.2), Curve("M3", 0.6));
    // b lacks M2, so the aggregates cover M0, M1 and M3 only.
    const SpectralSet b(Curve("M0", 0.5, 0.1), Curve("M1", 0.3, -0.2), nullptr, Curve("M3", 0.6, 0.05));
    const double d0 = Expected(a.M0, b.M0), d1 = Expected(a.M1, b.M1), d3 = Expected(a.M3, b.M3);
    EXPECT_DOUBLE_EQ(a.AvgDeltaE2000(&b, 1, 1, 1), (d0 + d1 + d3) / 3);
    EXPECT_EQ(a.MinDeltaE2000(&b, 1, 1, 1), std::min({d0, d1, d3}));
    EXPECT_EQ(a.MaxDeltaE2000(&b, 1, 1, 1), std::max({d0, d1, d3}));
    EXPECT_TRUE(std::isnan(a.M2DeltaE2000(&b, 1, 1, 1)));
    // The weights reach CIEDE2000 unchanged.
    EXPECT_EQ(a.M1DeltaE2000(&b, 2, 1, 1), CMColorUtility::DeltaE2000(a.M1->ToLab(), b.M1->ToLab(), 2, 1, 1));
}

// A comparison with NaN is false, so a search that keeps the first NaN or skips a later one gives
// a result that depends on where the NaN stands.
TEST_F(SpectralSetTest, ANaNDifferenceMakesEveryAggregateNaNWhateverItsCondition) {
    // A curve of NaN values, assigned straight into each slot in turn below.
    const auto nanCurve = std::make_shared<CMSpectral>(std::vector<double>(36, std::nan("")), "M?", "");
    const SpectralSet other(Curve("M0", 0.5, 0.1), Curve("M1", 0.3, -0.2), Curve("M2", 0.2),
                            Curve("M3", 0.6));
    for (int nanCondition = 0; nanCondition < 4; ++nanCondition) {
        SCOPED_TRACE(nanCondition);
        // Rebuilt on each pass, so only one slot holds the NaN curve at a time.
        SpectralSet set(Curve("M0", 0.5), Curve("M1", 0.3), Curve("M2", 0.25), Curve("M3", 0.6, 0.05));
        (nanCondition == 0   ? set.M0
         : nanCondition == 1 ? set.M1
         : nanCondition == 2 ? set.M2
                             : set.M3) = nanCurve;
        for (Difference aggregate :
             {&SpectralSet::AvgDeltaE2000, &SpectralSet::MinDeltaE2000, &SpectralSet::MaxDeltaE2000}) {
            EXPECT_TRUE(std::isnan((set.*aggregate)(&other, 1, 1, 1)));
        }
    }
}

// The pending work runs before the M0 slot is replaced. A result kept from the old, equal curve
// would give 0, but the new curve's difference is expected.
TEST_F(SpectralSetTest, DifferencesUseTheCurrentCurvesNotTheBackgroundResult) {
    SpectralSet a(Curve("M0", 0.5), nullptr, nullptr, nullptr);
    const SpectralSet b(Curve("M0", 0.5), nullptr, nullptr, nullptr);
    CMSpectral::RunPendingCalculations();
    a.M0 = Curve("M0", 0.2);
    EXPECT_EQ(a.M0DeltaE2000(&b, 1, 1, 1), Expected(a.M0, b.M0));
    EXPECT_GT(a.M0DeltaE2000(&b, 1, 1, 1), 0);
}

TEST_F(SpectralSetTest, NoCommonConditionGivesNaNEverywhere) {
    const SpectralSet a(Curve("M0", 0.5), nullptr, Curve("M2", 0.5), nullptr);
    const SpectralSet b(nullptr, Curve("M1", 0.5), nullptr, Curve("M3", 0.5));
    // A default-constructed set fills no slot, so even a null other set gives NaN rather than an
    // error.
    const SpectralSet empty;
    for (Difference difference : kAll) {
        EXPECT_TRUE(std::isnan((a.*difference)(&b, 1, 1, 1)));
        EXPECT_TRUE(std::isnan((empty.*difference)(nullptr, 1, 1, 1)));
    }
}

TEST_F(SpectralSetTest, MissingOtherSetRaisesOnceThisSetHasTheMember) {
    // M0 is missing here, so a null other set gives NaN for it. M1 is present, so comparing it
    // with null raises.
    const SpectralSet a(nullptr, Curve("M1", 0.5), nullptr, nullptr);
    EXPECT_TRUE(std::isnan(a.M0DeltaE2000(nullptr, 1, 1, 1)));
    EXPECT_THROW(a.M1DeltaE2000(nullptr, 1, 1, 1), rt::NilObjectException);
    EXPECT_THROW(a.AvgDeltaE2000(nullptr, 1, 1, 1), rt::NilObjectException);
    EXPECT_THROW(a.MinDeltaE2000(nullptr, 1, 1, 1), rt::NilObjectException);
    EXPECT_THROW(a.MaxDeltaE2000(nullptr, 1, 1, 1), rt::NilObjectException);
}

// The representative is the first filled slot in the order M0, M1, M2, M3, or null when no slot is
// filled.
TEST_F(SpectralSetTest, RepresentativeIsTheFirstPresentMember) {
    const auto m2 = Curve("M2", 0.5);
    EXPECT_EQ(SpectralSet(nullptr, nullptr, m2, Curve("M3", 0.5)).getRepresentativeData(), m2);
    const auto m1 = Curve("M1", 0.5);
    EXPECT_EQ(SpectralSet(nullptr, m1, m2, nullptr).getRepresentativeData(), m1);
    EXPECT_EQ(SpectralSet().getRepresentativeData(), nullptr);
}

TEST_F(SpectralSetTest, FourCurveConstructorStoresCurvesAsGiven) {
    const auto m2 = Curve("M2", 0.5);
    // One curve may fill two slots, and a curve's mode need not match its slot here.
    const SpectralSet set(m2, nullptr, nullptr, m2);
    EXPECT_EQ(set.M0, m2);
    EXPECT_EQ(set.M3, m2);
    EXPECT_FALSE(set.M1 || set.M2);
}

TEST_F(SpectralSetTest, CurveListIsFiledByMode) {
    const auto first = Curve("M1", 0.1), second = Curve("M0", 0.2), third = Curve("M1", 0.3);
    // A later curve of the same mode replaces an earlier one, so M1 holds third. A curve of an
    // unknown mode such as "M?" is dropped.
    const SpectralSet set(CMSpectralList{first, second, third, Curve("M?", 0.4)});
    EXPECT_EQ(set.M0, second);
    EXPECT_EQ(set.M1, third);
    EXPECT_FALSE(set.M2 || set.M3);
    const SpectralSet empty(CMSpectralList{});
    EXPECT_FALSE(empty.M0 || empty.M1 || empty.M2 || empty.M3);
}

TEST_F(SpectralSetTest, CurveListErrorsAfterFiling) {
    // Five curves give a RuntimeException with error number 0 and a fixed message. When the fifth
    // is null, NilObjectException comes instead, so the null is met while filing, before the count
    // is checked.
    const CMSpectralList five = {Curve("M0", 0.1), Curve("M1", 0.1), Curve("M2", 0.1), Curve("M3", 0.1),
                                 Curve("M0", 0.2)};
    try {
        SpectralSet set(five);
        FAIL() << "no error";
    } catch (const rt::RuntimeException& e) {
        EXPECT_EQ(e.ErrorNumber, 0);
        EXPECT_EQ(e.Message, "More than 4 CMSPectrals for a SpectralSet");
    }
    CMSpectralList withNone = five;
    withNone[4] = nullptr;
    EXPECT_THROW(SpectralSet{withNone}, rt::NilObjectException);
    // Two entries with one null also raise, so a null is refused whatever the count.
    EXPECT_THROW(SpectralSet(CMSpectralList{Curve("M0", 0.1), nullptr}), rt::NilObjectException);
}

}  // namespace
