#pragma once
// hidapi reports its texts as wide characters; the helper speaks UTF-8.

#include <string>

namespace barcode {

// UTF-8 form of a wide text (UTF-32 on this platform). Values that are no Unicode scalar value
// become U+FFFD; a null pointer gives the empty text.
std::string Utf8FromWide(const wchar_t* text);

}  // namespace barcode
