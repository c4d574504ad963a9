#pragma once
// The eXact instrument library, bound by name at run time. Its C interface gives the function
// types; the library itself is found only at run time.

#include <cstdint>
#include <string>

#include "runtime/DynamicLibrary.h"
#include "vendor/exact/EXactApi.h"

namespace exact {

// x86_64/libeXact.so in the vendor library folder ($SENVOLA_SDK_DIR, else the executable's
// folder), never relative to the working directory.
const std::string& EXactLibraryPath();

// A returned text stays the library's: copy it at once. A missing text reads as empty.
inline std::string CopyText(const char* text) { return text ? std::string(text) : std::string(); }

// The library takes 32-bit integers. Every value handed here fits them: the command arguments
// that lead here are refused beyond 32 bits where they are read, and the helper's own indices
// count up to the library's 32-bit counts.
inline int ToLibraryInt(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The library takes 32-bit floats; a value beyond their range goes as the largest one, so that
// no infinity reaches the instrument.
float ToLibraryFloat(double value);

}  // namespace exact

// Calls `function` of the library with the given arguments, typed by the library's own
// declaration (decltype never calls or links it). Each call site looks the function up at its
// first call and keeps it; a missing one raises the function-not-found error at every call.
#define EXACT_CALL(function, ...) (RT_BOUND_FUNCTION(&::exact::EXactLibraryPath, function)(__VA_ARGS__))
