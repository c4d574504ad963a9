#pragma once
// Conversion of command arguments shared by the two socket helpers' dispatchers.

#include <string_view>

// The String form: True exactly when the text, trimmed at both ends, equals "True" under the
// system's one text comparison.
bool StringCBool(std::string_view s);

// The word a Boolean value is sent as in a message: "True" or "False".
constexpr std::string_view BoolText(bool value) { return value ? "True" : "False"; }

namespace SenvolaSerialHelperCommands {

// Module form; gives the same result as the String form, which it calls.
bool CBool(std::string_view s);

// The close of the Log line that refuses a number argument beyond what its command can take. The
// line goes out as the words "Log", the command word, the argument as received, and this:
// "Log <word> <argument> is out of range", framed at once from the received text, so a long
// argument is not copied into a text of its own first.
inline constexpr std::string_view kOutOfRange = "is out of range";

}  // namespace SenvolaSerialHelperCommands
