#include "i1io_helper/PatchListReader.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/JSONForms.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

// The first reading: the JSON reader checks the whole text and counts the top-level members,
// keeping nothing of them.
class MemberCounter {
  public:
    using number_integer_t = JSONNode::number_integer_t;
    using number_unsigned_t = JSONNode::number_unsigned_t;
    using number_float_t = JSONNode::number_float_t;
    using string_t = JSONNode::string_t;
    using binary_t = JSONNode::binary_t;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    bool start_object(std::size_t) { return Open(true); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(string_t&) {
        if (depth_ == 1) ++members_;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const JSONNode::exception& error) {
        error_ = error.what();
        return false;
    }

    bool TopIsObject() const { return topIsObject_; }
    size_t Members() const { return members_; }
    const std::string& Error() const { return error_; }

  private:
    bool Open(bool isObject) {
        if (depth_ == 0) topIsObject_ = isObject;
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }

    size_t depth_ = 0;
    size_t members_ = 0;
    bool topIsObject_ = false;
    std::string error_;
};

// Steps over a text the JSON reader has accepted, so none of them checks anything.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

size_t SkipBlanks(std::string_view text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// From the opening quote of a string to just behind its closing one.
size_t SkipString(std::string_view text, size_t at) {
    for (++at;; ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
}

// From the first byte of a value to just behind it; nested values without a deep call stack.
size_t SkipValue(std::string_view text, size_t at) {
    if (text[at] == '"') return SkipString(text, at);
    if (text[at] != '{' && text[at] != '[') {
        while (at < text.size() && std::strchr(",}] \t\n\r", text[at]) == nullptr) ++at;
        return at;
    }
    size_t depth = 0;
    do {
        const char c = text[at];
        if (c == '"') {
            at = SkipString(text, at);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++at;
    } while (depth > 0);
    return at;
}

// A name as the reader gives it: the bytes between the quotes, unless an escape stands there.
std::string_view NameAt(std::string_view text, size_t at, std::string& decoded) {
    const size_t end = SkipString(text, at);
    const std::string_view raw = text.substr(at + 1, end - at - 2);
    if (raw.find('\\') == std::string_view::npos) return raw;
    decoded = JSONNode::parse(text.substr(at, end - at)).get<std::string>();
    return decoded;
}

// A number as the JSON reader gives it: an integer is read as one and then widened (so "-0" is
// 0), any other number as the reader's own conversion reads it.
double NumberAt(std::string_view text, size_t at, size_t end) {
    const std::string number(text.substr(at, end - at));
    const double value = std::strtod(number.c_str(), nullptr);
    return number.find_first_of(".eE") == std::string::npos ? value + 0.0 : value;
}

// Of one member value, what the scan reads: whether it is an object, and the coordinates of that
// object (the last of a repeated key); everything deeper is stepped over.
void ReadValue(std::string_view text, size_t at, PatchEntry& entry) {
    entry.isObject = text[at] == '{';
    if (!entry.isObject) return;
    std::string decoded;
    at = SkipBlanks(text, at + 1);
    while (text[at] == '"') {
        const std::string_view key = NameAt(text, at, decoded);
        const bool isX = key == "X";
        const bool isY = key == "Y";
        at = SkipBlanks(text, SkipString(text, at));
        at = SkipBlanks(text, at + 1);  // behind the colon
        const size_t end = SkipValue(text, at);
        if (isX || isY) {
            const bool isNumber = text[at] == '-' || (text[at] >= '0' && text[at] <= '9');
            (isX ? entry.xKind : entry.yKind) =
                isNumber ? PatchEntry::Coordinate::Number : PatchEntry::Coordinate::NotANumber;
            (isX ? entry.x : entry.y) = isNumber ? NumberAt(text, at, end) : 0;
        }
        at = SkipBlanks(text, end);
        if (text[at] == ',') at = SkipBlanks(text, at + 1);
    }
}

// The patches' places, each name once: an open-addressed table of place numbers (0 for none),
// made once at its final size, as the number of members is known before.
template <typename Places>
class NameTable {
  public:
    NameTable(std::string_view text, Places& places, size_t members)
        : text_(text),
          places_(places),
          mask_(std::bit_ceil(members + members / 3 + 1) - 1),
          slots_(std::make_unique<uint32_t[]>(mask_ + 1)) {}

    // The number of the place of the name; a new name's place is added with its value's.
    size_t Find(std::string_view name, size_t nameAt, size_t valueAt) {
        std::string decoded;
        for (size_t slot = std::hash<std::string_view>{}(name)&mask_;; slot = (slot + 1) & mask_) {
            if (slots_[slot] == 0) {
                places_.push_back({static_cast<uint32_t>(nameAt), static_cast<uint32_t>(valueAt)});
                slots_[slot] = static_cast<uint32_t>(places_.size());
                return places_.size() - 1;
            }
            const size_t place = slots_[slot] - 1;
            if (NameAt(text_, places_[place].name, decoded) == name) return place;
        }
    }

  private:
    std::string_view text_;
    Places& places_;
    size_t mask_;
    std::unique_ptr<uint32_t[]> slots_;
};

}  // namespace

JSONNode PatchEntry::Value() const {
    if (!isObject) return JSONNode(nullptr);
    JSONNode value = JSONNode::object();
    const auto put = [&value](const char* key, Coordinate kind, double number) {
        if (kind == Coordinate::Number) value[key] = number;
        if (kind == Coordinate::NotANumber) value[key] = nullptr;
    };
    put("X", xKind, x);
    put("Y", yKind, y);
    return value;
}

PatchEntry PatchList::operator[](size_t index) const {
    const Place& place = places_.at(index);
    PatchEntry entry;
    std::string decoded;
    entry.id = std::string(NameAt(text_, place.name, decoded));
    ReadValue(text_, place.value, entry);
    return entry;
}

PatchList ReadPatches(std::string_view text) {
    PatchList list;
    if (rt::Trim(text).empty()) return list;
    // Places are kept in 32 bits: a list from the link, bounded at i1io::kMaxLineBytes, never needs
    // more.
    if (text.size() >= std::numeric_limits<uint32_t>::max())
        throw PatchListSyntaxError("The patch list is 4 GiB or longer");
    MemberCounter counter;
    if (!JSONNode::sax_parse(text, &counter)) throw PatchListSyntaxError(counter.Error());
    if (!counter.TopIsObject()) throw rt::TypeMismatchException("The patch list is not a JSON object");

    // The second reading steps over the members of the accepted text, noting where each stands.
    list.text_ = text;
    list.places_.reserve(counter.Members());
    NameTable table(text, list.places_, counter.Members());
    size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    at = SkipBlanks(text, SkipBlanks(text, at) + 1);  // behind the opening brace
    std::string decoded;
    while (text[at] == '"') {
        const size_t nameAt = at;
        const std::string_view name = NameAt(text, nameAt, decoded);
        at = SkipBlanks(text, SkipString(text, at));
        at = SkipBlanks(text, at + 1);  // behind the colon
        // A repeated name keeps its first place and takes its last value.
        const size_t place = table.Find(name, nameAt, at);
        list.places_[place].value = static_cast<uint32_t>(at);
        at = SkipBlanks(text, SkipValue(text, at));
        if (text[at] == ',') at = SkipBlanks(text, at + 1);
    }
    return list;
}

}  // namespace i1io
