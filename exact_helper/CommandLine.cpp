#include "exact_helper/CommandLine.h"

#include "common/SenvolaSerialHelperCommands.h"
#include "runtime/Text.h"

namespace exact {

CommandLine::CommandLine(const std::string& text) : words(rt::Split(text, " ")) {
    if (!words.empty()) word = words[0];
    if (words.size() >= 2) {
        first = words[1];
        flag = SenvolaSerialHelperCommands::CBool(first);
        number = rt::TextToInt64(first);
    }
    if (words.size() >= 3) second = words[2];
}

std::string CommandLine::Rest(size_t from) const {
    if (from >= words.size()) return {};
    return rt::Join(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(from), words.end()),
                    " ");
}

}  // namespace exact
