#pragma once
// The longest message the helper takes from the main application (its terminator not counted).
// A longer one is dropped as it arrives, so memory stays bounded whatever the peer sends.
#include <cstddef>

namespace exact {

inline constexpr size_t kMaxMessageBytes = size_t{16} << 20;

}  // namespace exact
