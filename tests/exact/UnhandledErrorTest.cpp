/*
 * Checks that exact::UnhandledErrorLine writes "DeviceError", the code and the message, then
 * "Stack:" and each frame, all joined by bars.
 */
#include <gtest/gtest.h>

#include "exact_helper/App.h"

namespace {

TEST(UnhandledErrorLine, JoinsMessageAndStackWithBars) {
    rt::RuntimeException withStack(-4, "Function not found", "reason");
    withStack.Stack = {"frame one", "frame two"};
    EXPECT_EQ(exact::UnhandledErrorLine(withStack),
              "DeviceError -4 Function not found|Stack:|frame one|frame two");
    EXPECT_EQ(exact::UnhandledErrorLine(rt::RuntimeException(7, "boom")), "DeviceError 7 boom|Stack:");
    // An empty message still leaves its blank after the code.
    EXPECT_EQ(exact::UnhandledErrorLine(rt::RuntimeException(0, "")), "DeviceError 0 |Stack:");
}

}  // namespace
