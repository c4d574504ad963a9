#pragma once
// The four measurement conditions of a set (not part of the public interface).

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 4> kConditionNames = {"M0", "M1", "M2", "M3"};

// 0 … 3 for a mode naming a condition under the system's text equality, -1 for any other mode.
int ConditionOfMode(std::string_view mode);
