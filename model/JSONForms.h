#pragma once
// The two JSON representations of curves and sets.
// - JSON node: the form sent to the main application; a plain nlohmann::ordered_json, whose
//   members keep the order they were added in. Write it with CompactJSONText.
// - JSON item: the same content in a second form, built and read but never sent. A new item is
//   an empty object; it becomes an array with its first append.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/JSONFormsFwd.h"

class JSONItem {
  public:
    JSONItem() : Value(nlohmann::ordered_json::object()) {}
    explicit JSONItem(nlohmann::ordered_json value) : Value(std::move(value)) {}

    bool IsArray() const { return Value.is_array(); }
    // Compact text of the item (see CompactJSONText).
    std::string ToString() const;

    nlohmann::ordered_json Value;
};

// Compact JSON text without blanks or line breaks. Numbers use the system's number-to-text rule
// (finite doubles as their shortest round-trip text, non-finite ones as null); strings are escaped
// as nlohmann::json's dump escapes them without ensure_ascii, invalid UTF-8 replaced by U+FFFD, and
// nesting of any depth is written without recursion, so writing never fails.
std::string CompactJSONText(const nlohmann::ordered_json& value);

// Lookups with defaults used by the JSON node readers.
namespace JSONMBSModule {

// The text of the member name, or defaultValue when the node has no such member. A member that is
// not a string reads as its number text, "True"/"False", or the empty text (null, object, array).
std::string LookUpString(const JSONNode& node, std::string_view name, std::string defaultValue);
// The member node, or defaultValue (null for none) when the node has no such member.
const JSONNode* LookUpJSON(const JSONNode& node, std::string_view name, const JSONNode* defaultValue);

}  // namespace JSONMBSModule
