#pragma once
// The reader's input report: byte 0 unused, byte 1 one more than the text length, the text (UTF-8)
// from byte 2 on.

#include <span>
#include <string_view>

namespace barcode {

// The text of a report of the given received bytes. A report that does not fit the layout (too
// short, a length byte of 0, or a length running past what arrived) gives only the text bytes
// that are really there; nothing outside the received bytes is ever read.
std::string_view ReportText(std::span<const unsigned char> report);

}  // namespace barcode
