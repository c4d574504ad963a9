#pragma once
// The names of the two JSON forms (model/JSONForms.h) without the JSON library, for headers that
// only declare functions taking or returning them. A source that builds, reads or keeps such a
// value, or calls a function that returns one, includes model/JSONForms.h.

#include <nlohmann/json_fwd.hpp>

using JSONNode = nlohmann::ordered_json;
class JSONItem;
