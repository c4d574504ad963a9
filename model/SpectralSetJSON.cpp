// JSON node and item forms of sets.
#include "model/JSONValues.h"
#include "model/MeasurementConditions.h"
#include "model/SpectralSet.h"
#include "runtime/Errors.h"

namespace {

using Json = nlohmann::ordered_json;

// Both array readers raise this same error, number -6, whether their input is a node or an item.
rt::RuntimeException NotAnArray() { return rt::RuntimeException(-6, "ArrayJSON is not an array"); }

}  // namespace

JSONNode SpectralSet::toJSONMBS() const {
    JSONNode node = JSONNode::object();
    auto& members = node.get_ref<JSONNode::object_t&>();
    members.reserve(4);
    // Members are added in loop order, M0 to M3, and only for present curves; an absent condition
    // writes nothing.
    for (int k = 0; k < 4; ++k) {
        if (Member(k))
            members.emplace(std::string(kConditionNames[static_cast<size_t>(k)]), Member(k)->toJSONMBS());
    }
    return node;
}

JSONNode SpectralSet::toJSONMBS(const SpectralSetList& sets) { return jsonvalues::NodeList(sets); }

void SpectralSet::ReadNode(const JSONNode& node) {
    // A name the node lacks leaves the field as it was. The node constructor starts from empty
    // members, so absent conditions stay none.
    for (int k = 0; k < 4; ++k) {
        const JSONNode* member =
            JSONMBSModule::LookUpJSON(node, kConditionNames[static_cast<size_t>(k)], nullptr);
        // Each curve is read from its own member node by CMSpectral's node constructor.
        if (member != nullptr) Member(k) = std::make_shared<CMSpectral>(*member);
    }
}

SpectralSetList SpectralSet::FromArrayJSONMBS(const JSONNode& node) {
    if (!node.is_array()) throw NotAnArray();
    SpectralSetList sets;
    sets.reserve(node.size());
    // Elements are not checked here; each one goes to the node constructor, which ignores members
    // it does not know.
    for (const JSONNode& element : node) sets.push_back(std::make_shared<SpectralSet>(element));
    return sets;
}

JSONItem SpectralSet::toJSON() const {
    JSONItem item;
    for (int k = 0; k < 4; ++k) {
        if (Member(k))
            item.Value[std::string(kConditionNames[static_cast<size_t>(k)])] = Member(k)->toJSON().Value;
    }
    return item;
}

JSONItem SpectralSet::toJSON(const SpectralSetList& sets) { return jsonvalues::ItemList(sets); }

void SpectralSet::ReadItem(const Json& item) {
    for (int k = 0; k < 4; ++k) {
        const Json* member = jsonvalues::Member(item, kConditionNames[static_cast<size_t>(k)]);
        // A null member is the item's "none": the condition stays absent.
        if (member == nullptr || member->is_null()) continue;
        if (!jsonvalues::IsItem(*member)) throw rt::TypeMismatchException();
        Member(k) = std::shared_ptr<CMSpectral>(new CMSpectral(CMSpectral::ReadItem(*member)));
    }
}

SpectralSet::SpectralSet(const JSONItem& item) { ReadItem(item.Value); }

SpectralSetList SpectralSet::FromArrayJSON(const JSONItem& item) {
    if (!item.IsArray()) throw NotAnArray();
    SpectralSetList sets;
    sets.reserve(item.Value.size());
    for (const Json& element : item.Value) {
        // Each element must itself be an item before it is read. The set starts empty and is
        // filled by ReadItem, the same path the item constructor takes.
        if (!jsonvalues::IsItem(element)) throw rt::TypeMismatchException();
        auto set = std::make_shared<SpectralSet>();
        set->ReadItem(element);
        sets.push_back(std::move(set));
    }
    return sets;
}
