// CIEDE2000 differences between two sets.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model/CMColorUtility.h"
#include "model/SpectralSet.h"
#include "runtime/Errors.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The largest or smallest difference; NaN when there is none or when any is NaN, wherever it
// stands, as the average is (a comparison with NaN is false, so a plain search would keep or skip
// it depending on its place).
template <class Pick>
double Extreme(const std::vector<double>& differences, Pick pick) {
    // An empty list means the two sets share no condition.
    if (differences.empty()) return kNaN;
    // Folds over all elements, the first included, and returns NaN as soon as one is NaN. For
    // example, {2.1, NaN, 0.7} gives NaN rather than 2.1 or 0.7.
    double extreme = differences.front();
    for (double d : differences) {
        if (std::isnan(d)) return kNaN;
        extreme = pick(extreme, d);
    }
    return extreme;
}

}  // namespace

double SpectralSet::ConditionDeltaE2000(int condition, const SpectralSet* other, double kL, double kC,
                                        double kH) const {
    const auto& mine = Member(condition);
    // A missing own curve gives NaN before other is looked at, so a null other raises only when
    // this set has that member.
    if (!mine) return kNaN;
    if (other == nullptr) throw rt::NilObjectException();
    const auto& theirs = other->Member(condition);
    if (!theirs) return kNaN;
    // Always from the current coordinates, never from the background result.
    const CMLab labA = mine->ToLab();
    const CMLab labB = theirs->ToLab();
    return CMColorUtility::DeltaE2000(labA, labB, kL, kC, kH);
}

double SpectralSet::M0DeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const {
    return ConditionDeltaE2000(0, other, kL, kC, kH);
}
double SpectralSet::M1DeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const {
    return ConditionDeltaE2000(1, other, kL, kC, kH);
}
double SpectralSet::M2DeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const {
    return ConditionDeltaE2000(2, other, kL, kC, kH);
}
double SpectralSet::M3DeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const {
    return ConditionDeltaE2000(3, other, kL, kC, kH);
}

std::vector<double> SpectralSet::AvailableDifferences(const SpectralSet* other, double kL, double kC,
                                                      double kH) const {
    std::vector<double> differences;
    for (int k = 0; k < 4; ++k) {
        // A condition missing from either set is skipped, not counted as NaN, so the average and
        // extremes cover only shared conditions. A null other raises at the first member this set
        // has, so an empty set with a null other yields an empty list.
        if (!Member(k)) continue;
        if (other == nullptr) throw rt::NilObjectException();
        // ConditionDeltaE2000 repeats the null and presence checks, which have already passed
        // here.
        if (other->Member(k)) differences.push_back(ConditionDeltaE2000(k, other, kL, kC, kH));
    }
    return differences;
}

double SpectralSet::AvgDeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const {
    const std::vector<double> d = AvailableDifferences(other, kL, kC, kH);
    if (d.empty()) return kNaN;
    double s = 0.0;
    // A NaN difference carries through the sum, so the average is then NaN; differences 1.0 and
    // 2.0 give 1.5.
    for (double e : d) s = e + s;
    return s / static_cast<double>(d.size());
}

double SpectralSet::MaxDeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const {
    return Extreme(AvailableDifferences(other, kL, kC, kH),
                   [](double a, double b) { return std::max(a, b); });
}

double SpectralSet::MinDeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const {
    return Extreme(AvailableDifferences(other, kL, kC, kH),
                   [](double a, double b) { return std::min(a, b); });
}
