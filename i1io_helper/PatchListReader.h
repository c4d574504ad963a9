#pragma once
// Reading the patch list of a "ScanRZT" command: one JSON object with a member per patch.

#include <stdexcept>
#include <string_view>

#include "model/JSONForms.h"

namespace i1io {

// The JSON reader refused the text; what() is its description.
class PatchListSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The JSON value of the text, members of every object in the order of the text (a repeated name
// keeps its first place and takes its last value). A blank text is the empty object. The cost is
// linear in the length of the text, also for objects with thousands of members, which a plain
// ordered parse would insert one by one with a search each.
JSONNode ReadPatchList(std::string_view text);

}  // namespace i1io
