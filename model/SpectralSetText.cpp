// Delimited text forms of sets.
#include "model/ListText.h"
#include "model/MeasurementConditions.h"
#include "model/SpectralSet.h"
#include "runtime/SystemLog.h"
#include "runtime/Text.h"

namespace {

// Length in characters of UTF-8 text: every byte that does not continue a character.
size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    // Bytes of the form 10xxxxxx continue a multi-byte character, so each character counts once;
    // "é+" is three bytes and two characters.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

template <class CurveText>
std::string SpectralSet::JoinMembers(CurveText curveText) const {
    std::string text;
    bool first = true;
    // Absent members are skipped without leaving an empty field. A ';' goes before every present
    // member except the first, so a set with M0 and M2 gives "a;b".
    for (int k = 0; k < 4; ++k) {
        if (!Member(k)) continue;
        if (!first) text += ';';
        first = false;
        text += curveText(*Member(k));
    }
    return text;
}

std::string SpectralSet::toFullString(std::string_view separator) const {
    return JoinMembers([separator](const CMSpectral& curve) { return curve.toFullString(separator); });
}

std::string SpectralSet::toString(std::string_view pattern, std::string_view separator) const {
    return JoinMembers(
        [pattern, separator](const CMSpectral& curve) { return curve.toString(pattern, separator); });
}

std::string SpectralSet::tofullString(const SpectralSetList& sets) {
    // A none set in the list raises through JoinElements; the separator inside each curve's text
    // is fixed at ", ".
    return JoinElements(sets, "|", [](const SpectralSet& set) { return set.toFullString(", "); });
}

std::shared_ptr<SpectralSet> SpectralSet::FromString(std::string_view text, std::string_view separator) {
    auto set = std::make_shared<SpectralSet>();
    const std::vector<std::string> parts = rt::Split(text, ";");
    rt::DebugLog("Creating spectralset with " + std::to_string(parts.size()) + " measurement modes");
    // Each ';' part becomes one curve. A curve whose mode names no condition is dropped, and a
    // later part of the same condition replaces an earlier one. The log line above counts all
    // parts, dropped ones included.
    for (const std::string& part : parts) {
        std::shared_ptr<CMSpectral> curve = CMSpectral::FromString(part, separator);
        const int condition = ConditionOfMode(curve->MeasurementMode);
        if (condition >= 0) set->Member(condition) = std::move(curve);
    }
    return set;
}

SpectralSetList SpectralSet::FromArrayString(std::string_view text, std::string_view separator) {
    // Each " + " part is read as a whole set. CharacterCount only feeds the log line.
    const std::vector<std::string> parts = rt::Split(text, " + ");
    rt::DebugLog("Counted " + std::to_string(parts.size()) + " element separators for string with length " +
                 std::to_string(CharacterCount(text)));
    rt::DebugLog("Creating spectralset array with " + std::to_string(parts.size()) + " elements");
    SpectralSetList sets;
    sets.reserve(parts.size());
    for (const std::string& part : parts) sets.push_back(FromString(part, separator));
    return sets;
}
