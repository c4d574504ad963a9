#pragma once
// The call layer of the two instrument libraries. Each call site binds its function by name at
// its first call and keeps it; the libraries come from the vendor folder (SENVOLA_SDK_DIR or the
// folder of the program), never from the working directory. A missing library or function raises
// the function-not-found error naming both, at every call that needs it.

#include <string>

#include "runtime/DynamicLibrary.h"
#include "vendor/i1/I1Api.h"

namespace i1io::i1lib {

const std::string& ProLibraryPath();  // libi1Pro.so: instrument, options, events, measurements
const std::string& IOLibraryPath();   // libi1iO.so: table extensions and positions

// The library of each function, by its C name, as I1Api.h's lists give it.
enum class Library { kPro, kIO };
namespace library_of {
#define I1LIB_PRO(result, name, parameters, arguments) inline constexpr Library I1_##name = Library::kPro;
#define I1LIB_IO(result, name, parameters, arguments) inline constexpr Library I1_##name = Library::kIO;
I1_PRO_FUNCTIONS(I1LIB_PRO)
I1_IO_FUNCTIONS(I1LIB_IO)
#undef I1LIB_PRO
#undef I1LIB_IO
}  // namespace library_of

}  // namespace i1io::i1lib

// I1_PRO(I1_OpenDevice)(handle): the function of that name, typed by its declaration in I1Api.h;
// a function of the other library does not compile.
#define I1_PRO(function) I1LIB_BOUND(kPro, &::i1io::i1lib::ProLibraryPath, function)
#define I1_IO(function) I1LIB_BOUND(kIO, &::i1io::i1lib::IOLibraryPath, function)
#define I1LIB_BOUND(library, path, function)                                                  \
    ([]() {                                                                                   \
        static_assert(::i1io::i1lib::library_of::function == ::i1io::i1lib::Library::library, \
                      #function " is a function of the other library (I1Api.h)");             \
        return RT_BOUND_FUNCTION(path, function);                                             \
    }())
