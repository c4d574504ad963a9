#include "model/JSONForms.h"

#include <cmath>

#include "model/CoordinateText.h"
#include "model/JSONValues.h"
#include "runtime/Text.h"

namespace {

using Json = nlohmann::ordered_json;

void WriteString(const std::string& s, std::string& out) {
    // nlohmann's escaping, with invalid UTF-8 replaced so that writing never throws.
    out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Write(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                WriteString(key, out);
                out += ':';
                Write(member, out);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ',';
                first = false;
                Write(element, out);
            }
            out += ']';
            break;
        }
        case Json::value_t::string:
            WriteString(value.get_ref<const std::string&>(), out);
            break;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            out += std::isfinite(number) ? rt::DoubleToText(number) : std::string("null");
            break;
        }
        default:
            out += value.dump();
            break;
    }
}

}  // namespace

std::string CompactJSONText(const nlohmann::ordered_json& value) {
    std::string out;
    Write(value, out);
    return out;
}

std::string JSONItem::ToString() const { return CompactJSONText(Value); }

namespace JSONMBSModule {

std::string LookUpString(const JSONNode& node, std::string_view name, std::string defaultValue) {
    const JSONNode* member = jsonvalues::Member(node, name);
    return member != nullptr ? jsonvalues::TextOf(*member) : defaultValue;
}

const JSONNode* LookUpJSON(const JSONNode& node, std::string_view name, const JSONNode* defaultValue) {
    const JSONNode* member = jsonvalues::Member(node, name);
    return member != nullptr ? member : defaultValue;
}

}  // namespace JSONMBSModule

namespace jsonvalues {

std::string TextOf(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get_ref<const std::string&>();
        case Json::value_t::number_integer:
            return std::to_string(value.get<int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<uint64_t>());
        case Json::value_t::number_float:
            return rt::DoubleToText(value.get<double>());
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        default:
            return {};
    }
}

double NumberOf(const Json& value) {
    // The parser gives every integer without a minus sign the unsigned type, so a signed integer
    // zero is the text "-0", which the writers make of -0.0: it keeps its sign.
    if (value.type() == Json::value_t::number_integer && value.get<int64_t>() == 0) return -0.0;
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? number : 0.0;
    }
    if (value.is_string()) return CoordinateOfText(value.get_ref<const std::string&>());
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    return 0.0;
}

std::vector<const Json*> Elements(const Json& value) {
    std::vector<const Json*> elements;
    if (!value.is_array() && !value.is_object()) return elements;
    elements.reserve(value.size());
    for (const Json& element : value) elements.push_back(&element);
    return elements;
}

const Json* Member(const Json& value, std::string_view name) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(name);
    return it != value.end() ? &*it : nullptr;
}

void Append(Json& item, Json element) {
    if (!item.is_array()) item = Json::array();
    item.push_back(std::move(element));
}

bool IsItem(const Json& value) { return value.is_object() || value.is_array(); }

}  // namespace jsonvalues
