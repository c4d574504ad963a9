#pragma once
// One command line of the main application, cut into the values that the dispatcher's arms use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/Pieces.h"

namespace exact {

// Words are cut at every single blank (rt::CommandWords, the cutter of every command from the
// peer): two blanks in a row give an empty word between them. Every value is a view of the line or
// a count, and read only when an arm asks for it, so a long line costs nothing beyond its own
// text, however many words it holds.
struct CommandLine {
    // `text` must outlive the object: every value is read from it.
    explicit CommandLine(std::string_view text);

    size_t wordCount = 0;     // the number of words; none in the empty line
    std::string_view word;    // the command word
    std::string_view first;   // the second word, empty when absent
    std::string_view second;  // the third word, empty when absent

    // The second word read as a Boolean; False when absent.
    bool Flag() const;
    // The second word read as an integer; 0 when absent, nullopt when beyond 64 bits.
    std::optional<int64_t> Number() const;
    // The words from index `from` on, with the blanks of the line as received; empty beyond the
    // last word.
    std::string_view Rest(size_t from) const { return rt::Pieces(text_, ' ').From(from); }

  private:
    std::string_view text_;
};

}  // namespace exact
