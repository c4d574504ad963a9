#pragma once
// Conversions shared by the JSON readers and writers of curves and sets (not part of the public
// interface).

#include <string>
#include <vector>

#include "model/JSONForms.h"

namespace jsonvalues {

using Json = nlohmann::ordered_json;

// Text of a member: strings as they are, numbers as their number text, Booleans as "True" or
// "False", anything else as the empty text.
std::string TextOf(const Json& value);
// Number of a coordinate: finite numbers as they are, strings by the text-to-number rule, true as
// 1, anything else (non-finite numbers included) as 0. The parsed text "-0" is -0.0; so is a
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

}  // namespace jsonvalues
