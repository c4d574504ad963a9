#pragma once
// The longest line the helper takes from the main application: on the socket and, in the
// development build, on standard input, which carries the same commands. A longer one is dropped
// as it arrives, so memory stays bounded whatever the peer sends; the longest patch list a
// "ScanRZT" line can carry follows from it.
#include <cstddef>

namespace i1io {

inline constexpr size_t kMaxLineBytes = size_t{16} << 20;

}  // namespace i1io
