/*
 * Builds the runtime's error values: each subclass fixes its error number and a default reason
 * naming its class, and ToRuntimeException folds any escaped exception into a plain
 * RuntimeException.
 */
#include "runtime/Errors.h"

#include <utility>

namespace rt {

RuntimeException::RuntimeException(int64_t errorNumber, std::string message, std::string reason)
    : ErrorNumber(errorNumber), Message(std::move(message)), Reason(std::move(reason)) {}

std::string RuntimeException::StackText() const {
    std::string text;
    // Line ends go only between lines, so {"a", "b"} gives "a\nb" and an empty stack gives an
    // empty text.
    for (size_t i = 0; i < Stack.size(); ++i) {
        if (i > 0) text += '\n';
        text += Stack[i];
    }
    return text;
}

NilObjectException::NilObjectException(std::string message)
    : RuntimeException(kNilObjectErrorNumber, std::move(message), "NilObjectException") {}

OutOfBoundsException::OutOfBoundsException(std::string message)
    : RuntimeException(kOutOfBoundsErrorNumber, std::move(message), "OutOfBoundsException") {}

TypeMismatchException::TypeMismatchException(std::string message)
    : RuntimeException(kTypeMismatchErrorNumber, std::move(message), "TypeMismatchException") {}

// An empty reason falls back to the class name; LibraryNotLoadedException replaces the message
// built here afterwards.
FunctionNotFoundException::FunctionNotFoundException(const std::string& function, const std::string& library,
                                                     const std::string& reason)
    : RuntimeException(kFunctionNotFoundErrorNumber, "Function " + function + " not found in " + library,
                       reason.empty() ? "FunctionNotFoundException" : reason),
      Function(function),
      Library(library) {}

RuntimeException ToRuntimeException(std::exception_ptr error) {
    try {
        // A null pointer skips the rethrow and yields number 0 with an empty reason; a derived
        // error comes back as its RuntimeException part, with number, message, reason and stack.
        if (error) std::rethrow_exception(error);
        return RuntimeException(0, "Unknown error");
    } catch (const RuntimeException& e) {
        return e;
    } catch (const std::exception& e) {
        return RuntimeException(0, e.what(), "std::exception");
    } catch (...) {
        return RuntimeException(0, "Unknown error");
    }
}

}  // namespace rt
