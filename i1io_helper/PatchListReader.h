#pragma once
// Reading the patch list of a "ScanRZT" command: one JSON object with a member per patch.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/JSONFormsFwd.h"

namespace i1io {

// The JSON reader refused the text; what() is its description.
class PatchListSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One member of a patch list as the scan needs it: its name and, of its value, only what the scan
// reads (the coordinates).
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
// It keeps of each patch only where its name and its value stand in the text, 8 bytes, and
// reads a patch from there when it is asked for: a list of a million tiny members costs a few
// bytes a member on top of its text, where a record per member (its name, its coordinates) cost
// many times the text. The text must outlive the list.
class PatchList {
  public:
    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PatchEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = PatchEntry;

        Iterator(const PatchList& list, size_t index) : list_(&list), index_(index) {}
        PatchEntry operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

      private:
        const PatchList* list_;
        size_t index_;
    };

    PatchList() = default;

    size_t size() const { return places_.size(); }
    bool empty() const { return places_.empty(); }
    // The patch at `index` (below size()), read from the text: linear in its member's length.
    PatchEntry operator[](size_t index) const;
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

  private:
    friend PatchList ReadPatches(std::string_view text);

    // Where a patch stands in the text: its name where the name first appears, its value where
    // the name appears last.
    struct Place {
        uint32_t name;
        uint32_t value;
    };

    std::string_view text_;
    std::vector<Place> places_;
};

// Reads the patches of a list. A blank text has none. The cost is linear in the length of the
// text, also for thousands of patches, and deep nesting needs no deep call stack. Text the JSON
// reader refuses (and a text of 4 GiB or more) raises PatchListSyntaxError; a valid text whose
// top level is no object raises rt::TypeMismatchException.
PatchList ReadPatches(std::string_view text);
// The list refers to its text: a text that ends with the call cannot be read.
template <typename Text>
requires(std::is_same_v<Text, std::string>) PatchList ReadPatches(Text&& text)
= delete;

}  // namespace i1io
