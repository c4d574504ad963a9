#pragma once
// Conversion of command arguments shared by the two socket helpers' dispatchers.

#include <string>
#include <string_view>

// The String form: True exactly when the text, trimmed at both ends, equals "True" under the
// system's one text comparison.
bool StringCBool(std::string_view s);

namespace SenvolaSerialHelperCommands {

// Module form; gives the same result as the String form, which it calls.
bool CBool(std::string_view s);

// The Log text that refuses a number argument beyond what its command can take: the command word
// and the argument as received, "<word> <argument> is out of range".
std::string OutOfRangeText(std::string_view word, std::string_view argument);

}  // namespace SenvolaSerialHelperCommands
