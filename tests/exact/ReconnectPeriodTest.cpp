#include <gtest/gtest.h>

#include "exact_helper/ReconnectPeriod.h"

namespace {

// A test setting that is not exactly a number of milliseconds in range keeps the 15 s: read as
// its leading digits, "100abc" would repeat a failed "Connect" ten times a second.
TEST(ReconnectPeriod, OnlyAWholeNumberInRangeShortensIt) {
    const struct {
        const char* setting;
        int period;
    } cases[] = {
        {nullptr, 15000},  {"200", 200},
        {"1", 1},          {"14999", 14999},
        {"100abc", 15000}, {"100 ", 15000},
        {" 100", 15000},   {"+100", 15000},
        {"-100", 15000},   {"0", 15000},
        {"15000", 15000},  {"", 15000},
        {"1e3", 15000},    {"99999999999999999999", 15000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exact::ReconnectPeriodMs(c.setting), c.period) << (c.setting ? c.setting : "(not set)");
    }
}

}  // namespace
