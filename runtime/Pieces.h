#pragma once
// The one cutter of text that comes from a peer: command lines and the lists inside them. It hands
// out views of the text and counts, never a string per piece, so cutting a line costs nothing
// beyond the line itself, however many pieces it holds. (rt::Split, which builds a string per
// piece, is for short texts of bounded shape only, such as library replies.)

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace rt {

// A text cut at every occurrence of one separator character: n separators give n + 1 pieces,
// empty ones kept; the empty text gives none. The text must outlive the object.
class Pieces {
  public:
    Pieces(std::string_view text, char separator) : text_(text), separator_(separator) {}

    size_t Count() const;
    // The piece at `index`, found from the start; empty beyond the last.
    std::string_view At(size_t index) const;
    // The text from the piece at `index` on, separators kept as received; empty beyond the last.
    std::string_view From(size_t index) const;

    // Calls visit(piece) for every piece in order. A visit that returns bool stops the walk by
    // returning false.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        if (text_.empty()) return;
        size_t start = 0;
        while (true) {
            const size_t end = Find(start);
            const std::string_view piece = text_.substr(start, end - start);
            if constexpr (std::is_same_v<std::invoke_result_t<Visit&, std::string_view>, bool>) {
                if (!visit(piece)) return;
            } else {
                visit(piece);
            }
            if (end == text_.size()) return;
            start = end + 1;
        }
    }

  private:
    // The position of the next separator at or after `from`, or the text's size.
    size_t Find(size_t from) const {
        const void* found = std::memchr(text_.data() + from, separator_, text_.size() - from);
        return found == nullptr ? text_.size()
                                : static_cast<size_t>(static_cast<const char*>(found) - text_.data());
    }

    std::string_view text_;
    char separator_;
};

// A carriage return or a line feed, which a received line's cleaning deletes inside it as well.
constexpr bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
// The white space that trimming removes at both ends: blanks, tabs and line ends.
constexpr bool IsTrimmed(char c) { return c == ' ' || c == '\t' || IsLineEnd(c); }

// The text without blanks, tabs, carriage returns and line feeds at both ends, as a view of it: a
// piece trimmed without a copy (rt::Trim is its copy).
std::string_view TrimmedView(std::string_view text);

// A command line as both socket helpers' dispatchers read it: cut at single blanks (two blanks in
// a row give an empty word between them), only as far as a command reads: its word and two
// arguments. The line must outlive the object.
struct CommandWords {
    explicit CommandWords(std::string_view line);

    std::string_view word;    // the command word; empty in the empty line
    std::string_view first;   // the second word, empty when absent
    std::string_view second;  // the third word, empty when absent
    bool hasFirst = false;
    bool hasSecond = false;
};

}  // namespace rt
