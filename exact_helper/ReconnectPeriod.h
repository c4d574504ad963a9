#pragma once
// How long after a failed "Connect" it is tried again.

namespace exact {

inline constexpr int kReconnectPeriodMs = 15000;

// The period for a SENVOLA_EXACT_REPEAT_MS setting (null: not set), which may only shorten it,
// for tests: a whole number of milliseconds from 1 to 14999, digits only. Anything else ("100abc",
// " 100", "0", "15000") keeps the 15 s, so a mistyped setting never passes for a number.
int ReconnectPeriodMs(const char* setting);

}  // namespace exact
