/*
 * Cuts one received line into word views at construction; the second word is converted only when
 * asked.
 */
#include "exact_helper/CommandLine.h"

#include "common/SenvolaSerialHelperCommands.h"
#include "runtime/Text.h"

namespace exact {

CommandLine::CommandLine(std::string_view text) : text_(text) {
    const rt::CommandWords words(text);
    // Counts every word of the line, not only the three kept below.
    wordCount = rt::Pieces(text, ' ').Count();
    word = words.word;
    first = words.first;
    second = words.second;
}

bool CommandLine::Flag() const { return SenvolaSerialHelperCommands::CBool(first); }

std::optional<int64_t> CommandLine::Number() const { return rt::TextToInt64(first); }

}  // namespace exact
