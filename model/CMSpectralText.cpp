// Delimited text forms of curves.
#include "model/CMSpectral.h"
#include "model/ListText.h"
#include "runtime/Text.h"

std::string CMSpectral::ToFullString(std::string_view separator) const {
    std::string text = MeasurementMode;
    text += separator;
    text += CMColor::ToFullString(separator);
    return text;
}

std::string CMSpectral::ToString(std::string_view pattern, std::string_view separator) const {
    std::string text = MeasurementMode;
    text += separator;
    text += CMColor::ToString(pattern, separator);
    return text;
}

std::string CMSpectral::toFullString(const CMSpectralList& curves, std::string_view separator) {
    return JoinElements(curves, separator, [](const CMSpectral& curve) { return curve.toFullString(", "); });
}

std::shared_ptr<CMSpectral> CMSpectral::FromString(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts = rt::Split(text, separator);
    // A text that ends in the separator has no value after it: this is how a curve without
    // coordinates is written ("M1, "), and it must read back without a value.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return std::make_shared<CMSpectral>(parts);
}
