#include "exact_helper/CommandLine.h"

#include <algorithm>

#include "common/SenvolaSerialHelperCommands.h"
#include "runtime/Text.h"

namespace exact {

namespace {

// The word that begins at `from`: up to the next blank or the end.
std::string_view WordAt(std::string_view text, size_t from) {
    return text.substr(from, text.find(' ', from) - from);
}

}  // namespace

CommandLine::CommandLine(std::string_view text) : text_(text) {
    if (text.empty()) return;
    wordCount = static_cast<size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
    word = WordAt(text, 0);
    if (wordCount >= 2) {
        first = WordAt(text, word.size() + 1);
        flag = SenvolaSerialHelperCommands::CBool(first);
        number = rt::TextToInt64(first);
    }
    if (wordCount >= 3) second = WordAt(text, word.size() + first.size() + 2);
}

std::string CommandLine::Rest(size_t from) const {
    if (from >= wordCount) return {};
    size_t at = 0;
    for (size_t word = 0; word < from; ++word) at = text_.find(' ', at) + 1;
    return std::string(text_.substr(at));
}

}  // namespace exact
