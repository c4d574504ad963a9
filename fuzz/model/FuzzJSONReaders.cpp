// JSON node and item readers of curves and sets: no input may crash them or make them throw anything
// but the system's errors, and what they read must survive being written and read again. The input
// taken as one string must be written as the JSON library writes it.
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

// The writer escapes strings, names included, byte for byte as the JSON library's dump does, which
// every text sent so far was written with.
void StringsAsTheLibraryWrites(const std::string& text) {
    const auto dump = [](const Json& value) {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    const Json string = text;
    Require(CompactJSONText(string) == dump(string), "string written otherwise than the library writes it");
    const Json object = {{text, text}};
    Require(CompactJSONText(object) == dump(object), "name written otherwise than the library writes it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StringsAsTheLibraryWrites(std::string(reinterpret_cast<const char*>(data), size));
    const Json node = Json::parse(data, data + size, nullptr, false);
    if (node.is_discarded()) return 0;
    NodeForms(node);
    ItemForms(JSONItem(node));
    // No event loop runs here: finish the curves' background work so it does not pile up.
    CMSpectral::RunPendingCalculations();
    return 0;
}
