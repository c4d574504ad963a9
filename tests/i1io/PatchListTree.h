#pragma once
// The whole JSON tree of a patch list: the reference that the compact reader the helper uses is
// checked against, in the unit tests and in the fuzz target.

#include <string_view>

#include "model/JSONForms.h"

namespace i1io_tests {

// The JSON value of the text, members of every object in the order of the text (a repeated name
// keeps its first place and takes its last value). A blank text is the empty object; text the
// JSON reader refuses raises i1io::PatchListSyntaxError. The cost is linear in the length of the
// text, also for objects with thousands of members, which a plain ordered parse would insert one
// by one with a search each, and deep nesting needs no deep call stack.
JSONNode ReadPatchList(std::string_view text);

}  // namespace i1io_tests
