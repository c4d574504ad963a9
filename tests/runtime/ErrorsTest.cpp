/*
 * Checks the runtime's error types: each subclass's error number, default message and reason, the
 * message FunctionNotFoundException builds, how StackText joins stack lines, and how
 * ToRuntimeException turns any captured exception, or a null one, into a RuntimeException.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/Errors.h"

namespace {

using rt::RuntimeException;

TEST(ErrorsTest, EachTypeCarriesItsNumberMessageAndReason) {
    struct Case {
        RuntimeException error;
        int64_t number;
        std::string message;
        std::string reason;
    };
    // A subclass built without a message gets a default one; a message given replaces it. The
    // reason defaults to the type name, while a plain RuntimeException keeps the reason passed to
    // it.
    const Case cases[] = {
        {rt::NilObjectException(), rt::kNilObjectErrorNumber, "Nil object access", "NilObjectException"},
        {rt::NilObjectException("no device"), rt::kNilObjectErrorNumber, "no device", "NilObjectException"},
        {rt::OutOfBoundsException(), rt::kOutOfBoundsErrorNumber, "Index out of bounds",
         "OutOfBoundsException"},
        {rt::TypeMismatchException("not a number"), rt::kTypeMismatchErrorNumber, "not a number",
         "TypeMismatchException"},
        {RuntimeException(77, "Device lost", "usb"), 77, "Device lost", "usb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.ErrorNumber, c.number);
        EXPECT_EQ(c.error.Message, c.message);
        // what() gives the same text as Message.
        EXPECT_STREQ(c.error.what(), c.message.c_str());
        EXPECT_EQ(c.error.Reason, c.reason);
    }
}

TEST(ErrorsTest, FunctionNotFoundNamesFunctionAndLibrary) {
    const rt::FunctionNotFoundException error("I1_GetNumberOfDevices", "/opt/sdk/libi1Pro.so",
                                              "no such symbol");
    EXPECT_EQ(error.ErrorNumber, rt::kFunctionNotFoundErrorNumber);
    EXPECT_EQ(error.Function, "I1_GetNumberOfDevices");
    EXPECT_EQ(error.Library, "/opt/sdk/libi1Pro.so");
    EXPECT_NE(error.Message.find("I1_GetNumberOfDevices"), std::string::npos);
    EXPECT_NE(error.Message.find("/opt/sdk/libi1Pro.so"), std::string::npos);
    EXPECT_EQ(error.Reason, "no such symbol");
    // With no reason given, the reason defaults to the type name.
    EXPECT_EQ(rt::FunctionNotFoundException("f", "l").Reason, "FunctionNotFoundException");
}

TEST(ErrorsTest, StackTextJoinsLinesWithNothingAfterTheLast) {
    RuntimeException error(1, "m");
    // An empty stack gives empty text; lines are joined by newlines with no trailing newline.
    EXPECT_EQ(error.StackText(), "");
    error.Stack = {"App.Run"};
    EXPECT_EQ(error.StackText(), "App.Run");
    error.Stack = {"Device.Open", "App.Run"};
    EXPECT_EQ(error.StackText(), "Device.Open\nApp.Run");
}

TEST(ErrorsTest, AnyEscapedErrorBecomesARuntimeException) {
    // Wraps a thrower so that whatever it throws goes through ToRuntimeException via
    // std::current_exception.
    auto capture = [](auto&& thrower) {
        try {
            thrower();
        } catch (...) {
            return rt::ToRuntimeException(std::current_exception());
        }
        // Reached only if nothing was thrown; its -1 and message make that case fail the checks
        // below.
        return RuntimeException(-1, "nothing thrown");
    };
    const auto own = capture([] { throw rt::OutOfBoundsException("index 9"); });
    EXPECT_EQ(own.ErrorNumber, rt::kOutOfBoundsErrorNumber);
    EXPECT_EQ(own.Message, "index 9");
    EXPECT_EQ(own.Reason, "OutOfBoundsException");

    auto withStack = RuntimeException(5, "deep");
    withStack.Stack = {"a", "b"};
    // A RuntimeException thrown by copy keeps its stack lines through the conversion.
    EXPECT_EQ(capture([&] { throw withStack; }).StackText(), "a\nb");

    const auto standard = capture([] { throw std::runtime_error("disk full"); });
    // A standard exception gets error number 0 and its what() text as the message.
    EXPECT_EQ(standard.ErrorNumber, 0);
    EXPECT_EQ(standard.Message, "disk full");

    const auto foreign = capture([] { throw 42; });
    EXPECT_EQ(foreign.ErrorNumber, 0);
    // Something that is not an exception still gets number 0 and a non-empty message.
    EXPECT_FALSE(foreign.Message.empty());

    // A null exception_ptr also converts, with error number 0.
    EXPECT_EQ(rt::ToRuntimeException(nullptr).ErrorNumber, 0);
}

}  // namespace
