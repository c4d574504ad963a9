#include "model/JSONForms.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/CoordinateText.h"
#include "model/JSONValues.h"
#include "runtime/Text.h"

namespace {

using Json = nlohmann::ordered_json;
using Member = Json::object_t::value_type;

template <class Number>
void WriteNumber(Number number, std::string& out) {
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// Bytes that a string keeps as they are: ASCII from the blank on (DEL included), but for the two
// that JSON escapes.
constexpr bool Plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Escapes as nlohmann::json's dump does without ensure_ascii (so the texts stay as they were):
// the short escapes, \u00xx for the other control characters, invalid UTF-8 replaced by U+FFFD
// so that writing never fails, everything else as it is.
void WriteString(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        size_t plain = i;
        while (plain < text.size() && Plain(static_cast<unsigned char>(text[plain]))) ++plain;
        out.append(text.data() + i, plain - i);
        if (plain == text.size()) break;
        i = plain;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const rt::Utf8Sequence sequence = rt::Utf8SequenceAt(text.substr(i));
            if (sequence.valid) {
                out.append(text.data() + i, sequence.length);
            } else {
                out += "\xEF\xBF\xBD";
            }
            i += sequence.length;
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out += '"';
}

void WriteScalar(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::string:
            WriteString(value.get_ref<const std::string&>(), out);
            break;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            if (std::isfinite(number)) {
                WriteNumber(number, out);
            } else {
                out += "null";
            }
            break;
        }
        case Json::value_t::number_integer:
            WriteNumber(value.get<int64_t>(), out);
            break;
        case Json::value_t::number_unsigned:
            WriteNumber(value.get<uint64_t>(), out);
            break;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::object:
            out += "{}";
            break;
        case Json::value_t::array:
            out += "[]";
            break;
        default:
            // Binary values, which no reader makes.
            out += value.dump();
            break;
    }
}

// An object or array being written: the members or elements still to come.
struct Open {
    const Member* member = nullptr;
    const Member* memberEnd = nullptr;
    const Json* element = nullptr;
    const Json* elementEnd = nullptr;

    bool IsObject() const { return memberEnd != nullptr; }
    bool Done() const { return IsObject() ? member == memberEnd : element == elementEnd; }
    // The next value; for an object after its name and the colon.
    const Json& Next(std::string& out) {
        if (!IsObject()) return *element++;
        WriteString(member->first, out);
        out += ':';
        return (member++)->second;
    }
};

// Without recursion, so that no depth of nesting can use up the stack: the open objects and
// arrays wait on a stack of their own.
void Write(const Json& root, std::string& out) {
    std::vector<Open> open;
    const Json* value = &root;
    for (;;) {
        if (value->is_object() && !value->empty()) {
            const auto& members = value->get_ref<const Json::object_t&>();
            out += '{';
            open.push_back({members.data(), members.data() + members.size()});
            value = &open.back().Next(out);
            continue;
        }
        if (value->is_array() && !value->empty()) {
            const auto& elements = value->get_ref<const Json::array_t&>();
            out += '[';
            open.push_back({nullptr, nullptr, elements.data(), elements.data() + elements.size()});
            value = &open.back().Next(out);
            continue;
        }
        WriteScalar(*value, out);
        for (;;) {
            if (open.empty()) return;
            if (!open.back().Done()) break;
            out += open.back().IsObject() ? '}' : ']';
            open.pop_back();
        }
        out += ',';
        value = &open.back().Next(out);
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
