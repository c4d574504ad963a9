#include "common/SenvolaSerialHelperCommands.h"

#include "runtime/Text.h"

bool StringCBool(std::string_view s) { return rt::TextEquals(rt::Trim(s), "True"); }

namespace SenvolaSerialHelperCommands {

bool CBool(std::string_view s) { return StringCBool(s); }

std::string OutOfRangeText(std::string_view word, std::string_view argument) {
    std::string text(word);
    text += ' ';
    text += argument;
    text += " is out of range";
    return text;
}

}  // namespace SenvolaSerialHelperCommands
