/*
 * Reads a command argument as a Boolean; the module form calls the String form, so both agree.
 */
#include "common/SenvolaSerialHelperCommands.h"

#include "runtime/Text.h"

bool StringCBool(std::string_view s) { return rt::TextEquals(rt::Trim(s), "True"); }

namespace SenvolaSerialHelperCommands {

bool CBool(std::string_view s) { return StringCBool(s); }

}  // namespace SenvolaSerialHelperCommands
