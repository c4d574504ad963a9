#pragma once
// Text preparation for the instrument's display, which takes only a narrow character range.

#include <string>
#include <string_view>

namespace exact {

// Every line end (CR LF, LF or CR) as one CR.
std::string WithCarriageReturns(std::string_view text);

// Walks the text by code points: a code point below 48 or above 127 becomes "\u" and its code in
// upper-case hexadecimal, at least four digits; 48 to 127 pass unchanged. Bytes that are not
// valid UTF-8 are read as U+FFFD, one for each maximal ill-formed part, so any input is safe.
std::string EscapedForDisplay(std::string_view utf8);

// Replaces every occurrence of `from` by `to`, in one pass from the left.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace exact
