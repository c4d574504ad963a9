/*
 * Splits text at one separator into pieces counted and reached by index, trims blanks from a view,
 * and parses a command line into its word and up to two arguments.
 */
#include "runtime/Pieces.h"

#include <algorithm>

namespace rt {

size_t Pieces::Count() const {
    // Empty text has no pieces; any other has one more than its separators, so "a b " split at
    // blanks counts 3, the last one empty.
    if (text_.empty()) return 0;
    return static_cast<size_t>(std::count(text_.begin(), text_.end(), separator_)) + 1;
}

std::string_view Pieces::At(size_t index) const {
    const std::string_view from = From(index);
    // Without a further separator, find returns npos and the piece runs to the end.
    return from.substr(0, std::min(from.find(separator_), from.size()));
}

std::string_view Pieces::From(size_t index) const {
    if (text_.empty()) return {};
    size_t start = 0;
    for (size_t piece = 0; piece < index; ++piece) {
        const size_t end = Find(start);
        if (end == text_.size()) return {};
        start = end + 1;
    }
    return text_.substr(start);
}

std::string_view TrimmedView(std::string_view text) {
    while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
    return text;
}

CommandWords::CommandWords(std::string_view line) {
    const Pieces words(line, ' ');
    size_t index = 0;
    words.ForEach([&](std::string_view piece) {
        if (index == 0) word = piece;
        if (index == 1) {
            first = piece;
            hasFirst = true;
        }
        if (index == 2) {
            second = piece;
            hasSecond = true;
        }
        // Answers false once three pieces have been taken.
        return ++index < 3;
    });
}

}  // namespace rt
