#pragma once
// Conversions shared by the JSON readers and writers of curves and sets (not part of the public
// interface).

#include <string>
#include <vector>

#include "model/JSONForms.h"
#include "runtime/Errors.h"

namespace jsonvalues {

using Json = nlohmann::ordered_json;

// Text of a member: strings as they are, numbers as their number text, Booleans as "True" or
// "False", anything else as the empty text.
std::string TextOf(const Json& value);
// Number of a coordinate: finite numbers as they are, strings by the text-to-number rule (one
// beyond the double range raises rt::OutOfBoundsException), true as 1, anything else (non-finite
// numbers included) as 0. The parsed text "-0" is -0.0; so is a
// signed integer 0 put into a node by code (nlohmann::json(0)), which cannot be told apart from it.
double NumberOf(const Json& value);
// The children of an array, the member values of an object, nothing for anything else.
std::vector<const Json*> Elements(const Json& value);
// The member, or null when value is not an object or has no such member.
const Json* Member(const Json& value, std::string_view name);
// A JSON item's append: a new (empty object) item becomes an array with its first append.
void Append(Json& item, Json element);
// True for the values a JSON item can hold as a child item (objects and arrays).
bool IsItem(const Json& value);

// The list forms of curves and of sets alike. A missing element raises rt::NilObjectException.
// The JSON node form: an array of each element's node, in list order; an empty list gives the
// empty array.
template <typename List>
JSONNode NodeList(const List& list) {
    JSONNode array = JSONNode::array();
    array.get_ref<JSONNode::array_t&>().reserve(list.size());
    for (const auto& element : list) {
        if (!element) throw rt::NilObjectException();
        array.push_back(element->toJSONMBS());
    }
    return array;
}
// The JSON item form: each element's item appended, in list order; an empty list gives a fresh
// item that is not an array.
template <typename List>
JSONItem ItemList(const List& list) {
    JSONItem item;
    for (const auto& element : list) {
        if (!element) throw rt::NilObjectException();
        Append(item.Value, element->toJSON().Value);
    }
    return item;
}

}  // namespace jsonvalues
