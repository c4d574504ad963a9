#pragma once
// Reading the patch list of a "ScanRZT" command: one JSON object with a member per patch.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/JSONFormsFwd.h"

namespace i1io {

// The JSON reader refused the text; what() is its description.
class PatchListSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One member of a patch list as the scan needs it: its name and, of its value, only what the scan
// reads (the coordinates). A long list then costs little more than its names, where the whole
// tree would cost several hundred bytes a patch.
struct PatchEntry {
    enum class Coordinate : uint8_t { Absent, Number, NotANumber };

    std::string id;
    bool isObject = false;  // false: the member value is no object (the scan's failure path)
    Coordinate xKind = Coordinate::Absent;
    Coordinate yKind = Coordinate::Absent;
    double x = 0;
    double y = 0;

    // The value as an RZTPatch takes it: an object with the coordinates the member had (one that
    // is no number as null), or null for a member value that is no object.
    JSONNode Value() const;
};

// The patches of a list: the members of its top-level object in the order of the text (a
// repeated name keeps its first place and takes its last value), as an ordered parse gives them.
// A blank text has none. The cost is linear in the length of the text, also for thousands of
// patches, and deep nesting needs no deep call stack. Text the JSON reader refuses raises
// PatchListSyntaxError; a valid text whose top level is no object raises rt::TypeMismatchException.
std::vector<PatchEntry> ReadPatches(std::string_view text);

}  // namespace i1io
