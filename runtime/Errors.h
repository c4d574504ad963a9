#pragma once
// The one exception hierarchy of the system: every error carries an error number, a message and a
// reason text. A call stack is optional; with none, nothing follows the message in reports.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace rt {

class RuntimeException : public std::exception {
  public:
    RuntimeException(int64_t errorNumber, std::string message, std::string reason = {});

    const char* what() const noexcept override { return Message.c_str(); }

    // Call-stack lines joined with line ends; empty when no stack is known.
    std::string StackText() const;

    int64_t ErrorNumber;
    std::string Message;
    std::string Reason;
    std::vector<std::string> Stack;
};

// A missing object was used.
class NilObjectException : public RuntimeException {
  public:
    explicit NilObjectException(std::string message = "Nil object access");
};

// An index outside an array.
class OutOfBoundsException : public RuntimeException {
  public:
    explicit OutOfBoundsException(std::string message = "Index out of bounds");
};

// A value was not of the type it was used as.
class TypeMismatchException : public RuntimeException {
  public:
    explicit TypeMismatchException(std::string message = "Type mismatch");
};

// A runtime-loaded library or one of its functions could not be found.
class FunctionNotFoundException : public RuntimeException {
  public:
    FunctionNotFoundException(const std::string& function, const std::string& library,
                              const std::string& reason = {});
    std::string Function;
    std::string Library;
};

// Error numbers of the runtime's own errors.
inline constexpr int64_t kNilObjectErrorNumber = 1;
inline constexpr int64_t kOutOfBoundsErrorNumber = 2;
inline constexpr int64_t kTypeMismatchErrorNumber = 3;
inline constexpr int64_t kFunctionNotFoundErrorNumber = 4;

// Turns any escaped error into a RuntimeException (foreign exceptions get number 0 and their what()).
RuntimeException ToRuntimeException(std::exception_ptr error);

}  // namespace rt
