#include "tests/i1io/PatchListTree.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "i1io_helper/PatchListReader.h"
#include "runtime/Text.h"

namespace i1io_tests {

namespace {

// Builds the value from the reader's events with an explicit stack (no recursion, so deep nesting
// cannot exhaust the call stack) and appends object members without searching for them.
class LinearBuilder : public nlohmann::json_sax<JSONNode> {
  public:
    bool null() override { return Put(nullptr); }
    bool boolean(bool value) override { return Put(value); }
    bool number_integer(number_integer_t value) override { return Put(value); }
    bool number_unsigned(number_unsigned_t value) override { return Put(value); }
    bool number_float(number_float_t value, const string_t&) override { return Put(value); }
    bool string(string_t& value) override { return Put(std::move(value)); }
    bool binary(binary_t& value) override { return Put(JSONNode::binary(std::move(value))); }
    bool start_object(std::size_t) override { return Open(JSONNode::object()); }
    bool start_array(std::size_t) override { return Open(JSONNode::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& name) override {
        Frame& frame = frames_.back();
        // The members as the plain list they are kept in, appended to without a search.
        auto& members =
            static_cast<JSONNode::object_t::Container&>(*frame.node->get_ptr<JSONNode::object_t*>());
        size_t place = members.size();
        if (members.size() < kSearchBelow) {
            for (size_t i = 0; i < members.size() && place == members.size(); ++i) {
                if (members[i].first == name) place = i;
            }
        } else {
            if (frame.places.empty()) {
                for (size_t i = 0; i < members.size(); ++i) frame.places.emplace(members[i].first, i);
            }
            place = frame.places.try_emplace(name, members.size()).first->second;
        }
        if (place == members.size()) members.emplace_back(std::move(name), nullptr);
        frame.slot = &members[place].second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const JSONNode::exception& error) override {
        error_ = error.what();
        return false;
    }

    JSONNode Take() { return std::move(root_); }
    const std::string& Error() const { return error_; }

  private:
    // Objects smaller than this are searched; larger ones get an index of their names.
    static constexpr size_t kSearchBelow = 16;

    struct Frame {
        JSONNode* node;
        JSONNode* slot = nullptr;  // the member whose value comes next (objects only)
        std::unordered_map<std::string, size_t> places;
    };

    // Where the next value goes. A container's address stays valid while it is being filled: its
    // parent does not grow until it is complete.
    JSONNode* Place(JSONNode value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = frames_.back();
        if (frame.node->is_array()) {
            frame.node->get_ptr<JSONNode::array_t*>()->push_back(std::move(value));
            return &frame.node->back();
        }
        *frame.slot = std::move(value);
        return frame.slot;
    }
    bool Put(JSONNode value) {
        Place(std::move(value));
        return true;
    }
    bool Open(JSONNode container) {
        frames_.push_back(Frame{Place(std::move(container)), nullptr, {}});
        return true;
    }
    bool Close() {
        frames_.pop_back();
        return true;
    }

    JSONNode root_;
    std::vector<Frame> frames_;
    std::string error_;
};

}  // namespace

JSONNode ReadPatchList(std::string_view text) {
    if (rt::Trim(text).empty()) return JSONNode::object();
    LinearBuilder builder;
    if (!JSONNode::sax_parse(text, &builder)) throw i1io::PatchListSyntaxError(builder.Error());
    return builder.Take();
}

}  // namespace i1io_tests
