// JSON node and item readers of curves and sets: no input may crash them or make them throw anything
// but the system's errors, and what they read must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RoundTrip.h"
#include "model/JSONForms.h"

namespace {

using Json = nlohmann::ordered_json;

Json Reparse(const std::string& text) {
    Json parsed = Json::parse(text, nullptr, false);
    Require(!parsed.is_discarded(), "written JSON text does not parse");
    return parsed;
}

void NodeForms(const Json& node) {
    if (auto set = TryRead([&] { return std::make_shared<SpectralSet>(node); })) {
        RequireSameSet(**set, SpectralSet(Reparse(CompactJSONText((*set)->toJSONMBS()))));
    }
    if (auto curve = TryRead([&] { return std::make_shared<CMSpectral>(node); })) {
        RequireSameCurve(**curve, CMSpectral(Reparse(CompactJSONText((*curve)->toJSONMBS()))));
    }
    if (auto sets = TryRead([&] { return SpectralSet::FromArrayJSONMBS(node); })) {
        RequireSameList(
            *sets, SpectralSet::FromArrayJSONMBS(Reparse(CompactJSONText(SpectralSet::toJSONMBS(*sets)))));
    }
    if (auto curves = TryRead([&] { return CMSpectral::FromArrayJSONMBS(node); })) {
        RequireSameList(
            *curves, CMSpectral::FromArrayJSONMBS(Reparse(CompactJSONText(CMSpectral::toJSONMBS(*curves)))));
    }
}

void ItemForms(const JSONItem& item) {
    if (auto set = TryRead([&] { return std::make_shared<SpectralSet>(item); })) {
        RequireSameSet(**set, SpectralSet(JSONItem(Reparse((*set)->toJSON().ToString()))));
    }
    // An empty list is written as a fresh item, which is not an array and which the set list
    // reader refuses by design.
    if (auto sets = TryRead([&] { return SpectralSet::FromArrayJSON(item); }); sets && !sets->empty()) {
        RequireSameList(*sets,
                        SpectralSet::FromArrayJSON(JSONItem(Reparse(SpectralSet::toJSON(*sets).ToString()))));
    }
    if (auto curves = TryRead([&] { return CMSpectral::FromArrayJSON(item); })) {
        RequireSameList(*curves,
                        CMSpectral::FromArrayJSON(JSONItem(Reparse(CMSpectral::toJSON(*curves).ToString()))));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Json node = Json::parse(data, data + size, nullptr, false);
    if (node.is_discarded()) return 0;
    NodeForms(node);
    ItemForms(JSONItem(node));
    // No event loop runs here: finish the curves' background work so it does not pile up.
    CMSpectral::RunPendingCalculations();
    return 0;
}
