#pragma once
// Runtime-loaded libraries: opened on first use and kept open for the process. A function is
// looked up by name; a `BoundFunction` keeps what it found, so only its first call pays for the
// lookup.

#include <atomic>
#include <string>

#include "runtime/Errors.h"

namespace rt {

// Folder of the vendor libraries, chosen once per process: $SENVOLA_SDK_DIR when it is an
// absolute path of an existing folder, else the folder of the running executable; never the
// working directory. Empty when neither is known (no /proc/self/exe, as in a chroot or a
// container without /proc): then no vendor library is loaded at all. A setting that is not used
// is reported once, at the first call, on standard error and in the system log; having no folder
// is reported once, on standard output and in the system log, as an error, in one line that also
// names a refused setting (nothing then goes to standard error).
const std::string& VendorLibraryFolder();
// VendorLibraryFolder() + "/" + relativePath; relativePath alone when there is no folder, which
// LookupFunction refuses to load.
std::string VendorLibraryPath(const std::string& relativePath);
// Folder of the running executable; empty when /proc/self/exe cannot be read.
std::string ExecutableFolder();

// The rule behind VendorLibraryFolder, without its reading of the environment and its report:
// the folder for a setting (null or empty: not set) and, when a setting was refused, why. An
// empty programFolder (unknown) leaves the folder empty unless the setting is taken.
struct VendorFolderChoice {
    std::string folder;
    std::string refusal;  // empty when the setting was taken or there was none
};
VendorFolderChoice ChooseVendorLibraryFolder(const char* configured, const std::string& programFolder);

// A library that cannot be loaded. It stays a function-not-found error (same number, caught by
// the same handlers), but its message names the library and the loader's reason, and not the
// function, which was never looked for: "Library <path> cannot be loaded: <reason>".
class LibraryNotLoadedException : public FunctionNotFoundException {
  public:
    LibraryNotLoadedException(const std::string& function, const std::string& library,
                              const std::string& reason);
};

// Looks up `function` in the library at `path` (opened on first use). Raises
// LibraryNotLoadedException when the library cannot be loaded (a relative path never is: it
// would be looked for below the working folder or along the loader's search path), and
// FunctionNotFoundException naming both when the library lacks the function.
void* LookupFunction(const std::string& path, const std::string& function);

// One function of one library, bound at its first successful lookup and kept from then on (the
// library stays open, so the address stays good). A lookup that fails keeps nothing: the next
// call looks again and raises again, so every call that needs a missing function reports it.
// Safe to use from any thread.
template <typename Signature>
class BoundFunction {
  public:
    // `path` gives the library's path when a lookup is needed.
    BoundFunction(const std::string& (*path)(), const char* name) : path_(path), name_(name) {}

    Signature* Get() {
        void* found = function_.load(std::memory_order_acquire);
        if (found == nullptr) {
            found = LookupFunction(path_(), name_);
            function_.store(found, std::memory_order_release);
        }
        return reinterpret_cast<Signature*>(found);
    }

  private:
    const std::string& (*path_)();
    const char* name_;
    std::atomic<void*> function_{nullptr};
};

}  // namespace rt

// The function `function` of the library whose path `path` (a `const std::string& (*)()`) gives,
// typed by its own declaration (decltype never calls or links it). Each call site keeps its own
// BoundFunction, so it looks the function up at its first call only.
#define RT_BOUND_FUNCTION(path, function)                                        \
    ([]() {                                                                      \
        static ::rt::BoundFunction<decltype(::function)> bound(path, #function); \
        return bound.Get();                                                      \
    }())
