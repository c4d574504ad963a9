#pragma once
// One command line of the main application, cut into the values that the dispatcher's arms use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exact {

// Words are cut at every single blank: two blanks in a row give an empty word between them. Only
// what an arm reads is taken out of the line (its word, two arguments, the rest from a word on),
// so a long line costs no more than its own text, however many words it holds.
struct CommandLine {
    // `text` must outlive the object: the rest of the line is read from it.
    explicit CommandLine(std::string_view text);

    size_t wordCount = 0;  // the number of words; none in the empty line
    std::string word;      // the command word
    std::string first;     // the second word, empty when absent
    std::string second;    // the third word, empty when absent
    bool flag = false;     // the second word read as a Boolean; False when absent
    // The second word read as an integer; 0 when absent, nullopt when beyond 64 bits.
    std::optional<int64_t> number = 0;

    // The words from index `from` on, joined again with single blanks, so the blanks of the line
    // as received come back unchanged.
    std::string Rest(size_t from) const;

  private:
    std::string_view text_;
};

}  // namespace exact
