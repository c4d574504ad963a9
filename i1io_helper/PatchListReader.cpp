#include "i1io_helper/PatchListReader.h"

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/JSONForms.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

// The reader's events the handlers below ignore, with the types the reader names.
struct IgnoringHandler {
    using number_integer_t = JSONNode::number_integer_t;
    using number_unsigned_t = JSONNode::number_unsigned_t;
    using number_float_t = JSONNode::number_float_t;
    using string_t = JSONNode::string_t;
    using binary_t = JSONNode::binary_t;

    bool parse_error(std::size_t, const std::string&, const JSONNode::exception& error) {
        error_ = error.what();
        return false;
    }
    const std::string& Error() const { return error_; }

  private:
    std::string error_;
};

// The first reading: the JSON reader checks the whole text and counts the top-level members,
// keeping nothing of them.
class MemberCounter : public IgnoringHandler {
  public:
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

    bool TopIsObject() const { return topIsObject_; }
    size_t Members() const { return members_; }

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
};

// Of one member value, what the scan reads: whether it is an object, and the coordinates of that
// object (the last of a repeated key); everything deeper is only counted through.
class ValueReader : public IgnoringHandler {
  public:
    explicit ValueReader(PatchEntry& entry) : entry_(entry) {}

    bool null() { return Scalar(std::nullopt); }
    bool boolean(bool) { return Scalar(std::nullopt); }
    bool number_integer(number_integer_t value) { return Scalar(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) { return Scalar(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t&) { return Scalar(value); }
    bool string(string_t&) { return Scalar(std::nullopt); }
    bool binary(binary_t&) { return Scalar(std::nullopt); }
    bool start_object(std::size_t) { return Open(true); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(string_t& name) {
        if (depth_ == 1 && entry_.isObject)
            coordinate_ = name == "X" ? Axis::X : name == "Y" ? Axis::Y : Axis::None;
        return true;
    }

  private:
    enum class Axis { None, X, Y };

    bool Scalar(std::optional<double> number) {
        if (depth_ == 1) Coordinate(number);
        return true;
    }
    bool Open(bool isObject) {
        if (depth_ == 0) entry_.isObject = isObject;
        if (depth_ == 1) Coordinate(std::nullopt);
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }
    void Coordinate(std::optional<double> number) {
        if (coordinate_ == Axis::None) return;
        const PatchEntry::Coordinate kind =
            number ? PatchEntry::Coordinate::Number : PatchEntry::Coordinate::NotANumber;
        if (coordinate_ == Axis::X) {
            entry_.xKind = kind;
            entry_.x = number.value_or(0);
        } else {
            entry_.yKind = kind;
            entry_.y = number.value_or(0);
        }
        coordinate_ = Axis::None;
    }

    PatchEntry& entry_;
    size_t depth_ = 0;
    Axis coordinate_ = Axis::None;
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
    const std::string_view value = text_.substr(place.value, SkipValue(text_, place.value) - place.value);
    ValueReader reader(entry);
    if (!JSONNode::sax_parse(value, &reader)) throw PatchListSyntaxError(reader.Error());
    return entry;
}

PatchList ReadPatches(std::string_view text) {
    PatchList list;
    if (rt::Trim(text).empty()) return list;
    // Places are kept in 32 bits, which a list from the link, bounded at 16 MiB, never needs.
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
