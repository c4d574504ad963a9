// JSON node and item forms of curves.
#include "model/CMSpectral.h"
#include "model/ColorModelErrors.h"
#include "model/JSONValues.h"
#include "runtime/Errors.h"

namespace {

using Json = nlohmann::ordered_json;

// Reads each child through NumberOf and keeps the list order: strings use the text-to-number rule,
// true gives 1, and null or non-finite values give 0. For example, ["1.5", true, null] gives {1.5,
// 1, 0}. A text beyond the double range throws rt::OutOfBoundsException.
std::vector<double> Numbers(const Json& coordinates) {
    std::vector<double> values;
    const std::vector<const Json*> elements = jsonvalues::Elements(coordinates);
    values.reserve(elements.size());
    for (const Json* element : elements) values.push_back(jsonvalues::NumberOf(*element));
    return values;
}

// This is the item-form twin of LookUpString. The default applies only when the member is missing.
// A member that is present but null or an object reads as the empty text through TextOf, not as
// the default.
std::string TextMember(const Json& object, std::string_view name, std::string defaultValue) {
    const Json* member = jsonvalues::Member(object, name);
    return member != nullptr ? jsonvalues::TextOf(*member) : defaultValue;
}

}  // namespace

// Members go out in the order MeasurementMode, Special, ColorSpace, ChannelCount, Coordinates, and
// the ordered node keeps that order in the written text.
JSONNode CMSpectral::toJSONMBS() const {
    // Built in place, each member and element once: a row of sets is written with this.
    JSONNode node = JSONNode::object();
    auto& members = node.get_ref<JSONNode::object_t&>();
    members.reserve(5);
    members.emplace("MeasurementMode", MeasurementMode);
    members.emplace("Special", Special);
    members.emplace("ColorSpace", ColorSpace());
    members.emplace("ChannelCount", ChannelCount());
    // A copy of the coordinates, made straight into the node's array.
    JSONNode coordinates = JSONNode::array();
    auto& elements = coordinates.get_ref<JSONNode::array_t&>();
    elements.reserve(Coordinates.size());
    for (double coordinate : Coordinates) elements.emplace_back(coordinate);
    members.emplace("Coordinates", std::move(coordinates));
    return node;
}

JSONNode CMSpectral::toJSONMBS(const CMSpectralList& curves) { return jsonvalues::NodeList(curves); }

// Missing members fall back to "M?", "", or "Spectral". A "Coordinates" that is present but not an
// array (even an object) leaves Values empty instead of throwing, unlike ReadItem.
CMSpectral::Fields CMSpectral::ReadNode(const JSONNode& node) {
    Fields fields;
    fields.MeasurementMode = JSONMBSModule::LookUpString(node, "MeasurementMode", "M?");
    fields.Special = JSONMBSModule::LookUpString(node, "Special", "");
    fields.ColorSpace = JSONMBSModule::LookUpString(node, "ColorSpace", "Spectral");
    const JSONNode* coordinates = JSONMBSModule::LookUpJSON(node, "Coordinates", nullptr);
    if (coordinates == nullptr) throw InvalidChannelIndexException();
    // The node library's array size of anything that is not an array is 0.
    if (coordinates->is_array()) fields.Values = Numbers(*coordinates);
    return fields;
}

// A node that is neither array nor object gives an empty list. For an object, each member value is
// read as a curve.
CMSpectralList CMSpectral::FromArrayJSONMBS(const JSONNode& node) {
    CMSpectralList curves;
    for (const JSONNode* element : jsonvalues::Elements(node))
        curves.push_back(std::make_shared<CMSpectral>(*element));
    return curves;
}

JSONItem CMSpectral::toJSON() const {
    JSONItem item;
    item.Value["MeasurementMode"] = MeasurementMode;
    item.Value["Special"] = Special;
    // Coordinates start as an empty object and Append turns them into an array with the first
    // value. A curve without coordinates therefore writes {} and not [].
    Json coordinates = Json::object();
    for (double coordinate : GetCoordinates()) jsonvalues::Append(coordinates, coordinate);
    item.Value["Coordinates"] = std::move(coordinates);
    item.Value["ColorSpace"] = ColorSpace();
    item.Value["ChannelCount"] = ChannelCount();
    return item;
}

JSONItem CMSpectral::toJSON(const CMSpectralList& curves) { return jsonvalues::ItemList(curves); }

CMSpectral::Fields CMSpectral::ReadItem(const Json& item) {
    Fields fields;
    fields.MeasurementMode = TextMember(item, "MeasurementMode", "M?");
    fields.Special = TextMember(item, "Special", "");
    fields.ColorSpace = TextMember(item, "ColorSpace", "Spectral");
    const Json* coordinates = jsonvalues::Member(item, "Coordinates");
    // A missing or null member throws InvalidChannelIndexException. A scalar throws
    // rt::TypeMismatchException. An object is accepted, so the {} that toJSON writes for no
    // coordinates reads back as no values.
    if (coordinates == nullptr || coordinates->is_null()) throw InvalidChannelIndexException();
    if (!jsonvalues::IsItem(*coordinates)) throw rt::TypeMismatchException();
    fields.Values = Numbers(*coordinates);
    return fields;
}

CMSpectral::CMSpectral(const JSONItem& item) : CMSpectral(ReadItem(item.Value)) {}

CMSpectralList CMSpectral::FromArrayJSON(const JSONItem& item) {
    CMSpectralList curves;
    for (const Json* element : jsonvalues::Elements(item.Value)) {
        // Any scalar element throws rt::TypeMismatchException and the curves read so far are
        // dropped. A scalar item.Value yields no elements.
        if (!jsonvalues::IsItem(*element)) throw rt::TypeMismatchException();
        curves.push_back(std::shared_ptr<CMSpectral>(new CMSpectral(ReadItem(*element))));
    }
    return curves;
}
