/*
 * Maps the four measurement conditions to the set's fields M0 to M3. ConditionOfMode turns a mode
 * text into an index from 0 to 3, and the two Member overloads turn an index into a reference to
 * the matching field. This lets the constructor, getRepresentativeData and the other sources of
 * the class loop over conditions 0 to 3 instead of naming each field.
 */
#include "model/SpectralSet.h"

#include <utility>

#include "model/MeasurementConditions.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"

int ConditionOfMode(std::string_view mode) {
    for (int k = 0; k < 4; ++k) {
        if (rt::TextEquals(mode, kConditionNames[static_cast<size_t>(k)])) return k;
    }
    return -1;
}

SpectralSet::SpectralSet(std::shared_ptr<CMSpectral> m0, std::shared_ptr<CMSpectral> m1,
                         std::shared_ptr<CMSpectral> m2, std::shared_ptr<CMSpectral> m3)
    : M0(std::move(m0)), M1(std::move(m1)), M2(std::move(m2)), M3(std::move(m3)) {}

SpectralSet::SpectralSet(const CMSpectralList& curves) {
    for (const auto& curve : curves) {
        // The element is checked for none before its mode is read. A mode that names no condition
        // is skipped, and a later curve of the same condition replaces an earlier one.
        if (!curve) throw rt::NilObjectException();
        const int condition = ConditionOfMode(curve->MeasurementMode);
        if (condition >= 0) Member(condition) = curve;
    }
    // The count is checked only after filing, as the system always has.
    if (curves.size() > 4) throw rt::RuntimeException(0, "More than 4 CMSPectrals for a SpectralSet");
}

const std::shared_ptr<CMSpectral>& SpectralSet::Member(int condition) const {
    switch (condition) {
        case 0:
            return M0;
        case 1:
            return M1;
        case 2:
            return M2;
        // Any index other than 0, 1 and 2, -1 included, yields M3, so callers check an index
        // before using it.
        default:
            return M3;
    }
}

std::shared_ptr<CMSpectral>& SpectralSet::Member(int condition) {
    // Reuses the const switch and strips const from the result. This is defined behaviour because
    // *this is non-const here, so the referenced field is itself modifiable.
    return const_cast<std::shared_ptr<CMSpectral>&>(std::as_const(*this).Member(condition));
}

std::shared_ptr<CMSpectral> SpectralSet::getRepresentativeData() const {
    for (int k = 0; k < 4; ++k) {
        if (Member(k)) return Member(k);
    }
    return nullptr;
}
