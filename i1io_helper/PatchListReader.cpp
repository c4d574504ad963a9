#include "i1io_helper/PatchListReader.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/JSONForms.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

// Keeps, of the reader's events, the member names of the top-level object and the coordinates
// of each member's object; everything deeper is only counted through.
class PatchCollector {
  public:
    using number_integer_t = JSONNode::number_integer_t;
    using number_unsigned_t = JSONNode::number_unsigned_t;
    using number_float_t = JSONNode::number_float_t;
    using string_t = JSONNode::string_t;
    using binary_t = JSONNode::binary_t;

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
        if (depth_ == 1) {
            auto [place, added] = places_.try_emplace(name, entries_.size());
            if (added) {
                entries_.push_back(PatchEntry{std::move(name)});
            } else {
                // The last value of a repeated name counts, in the place of its first.
                entries_[place->second] = PatchEntry{entries_[place->second].id};
            }
            current_ = &entries_[place->second];
        } else if (depth_ == 2 && current_ != nullptr && current_->isObject) {
            coordinate_ = name == "X" ? Axis::X : name == "Y" ? Axis::Y : Axis::None;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const JSONNode::exception& error) {
        error_ = error.what();
        return false;
    }

    std::vector<PatchEntry> Take() { return std::move(entries_); }
    bool TopIsObject() const { return topIsObject_; }
    const std::string& Error() const { return error_; }

  private:
    enum class Axis { None, X, Y };

    // A value that is not a container, at the current depth.
    bool Scalar(std::optional<double> number) {
        if (depth_ == 2) Coordinate(number);
        return true;
    }
    bool Open(bool isObject) {
        if (depth_ == 0) topIsObject_ = isObject;
        if (depth_ == 1 && current_ != nullptr) current_->isObject = isObject;
        if (depth_ == 2) Coordinate(std::nullopt);
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }
    void Coordinate(std::optional<double> number) {
        if (current_ == nullptr || !current_->isObject || coordinate_ == Axis::None) return;
        const PatchEntry::Coordinate kind =
            number ? PatchEntry::Coordinate::Number : PatchEntry::Coordinate::NotANumber;
        if (coordinate_ == Axis::X) {
            current_->xKind = kind;
            current_->x = number.value_or(0);
        } else {
            current_->yKind = kind;
            current_->y = number.value_or(0);
        }
        coordinate_ = Axis::None;
    }

    int depth_ = 0;
    bool topIsObject_ = false;
    std::vector<PatchEntry> entries_;
    std::unordered_map<std::string, size_t> places_;
    PatchEntry* current_ = nullptr;  // the member whose value is being read
    Axis coordinate_ = Axis::None;
    std::string error_;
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

std::vector<PatchEntry> ReadPatches(std::string_view text) {
    if (rt::Trim(text).empty()) return {};
    PatchCollector collector;
    if (!JSONNode::sax_parse(text, &collector)) throw PatchListSyntaxError(collector.Error());
    if (!collector.TopIsObject()) throw rt::TypeMismatchException("The patch list is not a JSON object");
    return collector.Take();
}

}  // namespace i1io
