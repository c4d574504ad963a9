#pragma once
// The call layer of the two instrument libraries. Each call site binds its function by name at
// its first call and keeps it; the libraries come from the vendor folder (SENVOLA_SDK_DIR or the
// folder of the program), never from the working directory. A missing library or function raises
// the function-not-found error naming both, at every call that needs it.

#include <string>

#include "runtime/DynamicLibrary.h"
#include "vendor/i1/I1Api.h"

namespace i1lib {

const std::string& ProLibraryPath();  // libi1Pro.so: instrument, options, events, measurements
const std::string& IOLibraryPath();   // libi1iO.so: table extensions and positions

}  // namespace i1lib

// I1_PRO(I1_OpenDevice)(handle): the function of that name, typed by its declaration in I1Api.h.
#define I1_PRO(function) RT_BOUND_FUNCTION(&::i1lib::ProLibraryPath, function)
#define I1_IO(function) RT_BOUND_FUNCTION(&::i1lib::IOLibraryPath, function)
