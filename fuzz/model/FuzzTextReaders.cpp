// Delimited text readers of curves, sets and L*a*b* records: no input may crash them, and what they
// read must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RoundTrip.h"
#include "runtime/Text.h"

namespace {

void Curves(std::string_view text) {
    for (std::string_view separator : {", ", "|"}) {
        if (auto curve = TryRead([&] { return CMSpectral::FromString(text, separator); })) {
            RequireSameCurve(**curve, *CMSpectral::FromString((*curve)->toFullString(separator), separator));
        }
    }
}

void Sets(std::string_view text) {
    if (auto set = TryRead([&] { return SpectralSet::FromString(text, ", "); })) {
        RequireSameSet(**set, *SpectralSet::FromString((*set)->toFullString(", "), ", "));
    }
    // The list writer joins sets with "|", which the list reader does not split at; each set's own
    // text reads back.
    if (auto sets = TryRead([&] { return SpectralSet::FromArrayString(text, ", "); })) {
        for (const auto& set : *sets)
            RequireSameSet(*set, *SpectralSet::FromString(set->toFullString(", "), ", "));
    }
}

void LabRecord(std::string_view text) {
    if (auto lab = TryRead([&] { return std::make_shared<CMLab>(text); })) {
        const CMLab again((*lab)->toDictionaryString());
        Require((*lab)->GetCoordinates() == again.GetCoordinates(), "record channels");
        // A blank name is written as "Untitled".
        Require(again.Name == (rt::Trim((*lab)->Name).empty() ? "Untitled" : (*lab)->Name), "record name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Curves(text);
    Sets(text);
    LabRecord(text);
    // No event loop runs here: finish the curves' background work so it does not pile up.
    CMSpectral::RunPendingCalculations();
    return 0;
}
