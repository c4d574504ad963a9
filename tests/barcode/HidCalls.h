#pragma once
// Journal lines of the simulated HID library that more than one barcode test looks for.

#include <string>

inline const std::string kOpen = "hid_open 1eab 9310 null";
inline const std::string kExit = "hid_exit";
