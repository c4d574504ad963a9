#pragma once
// Runtime-loaded libraries: opened once and kept open for the process; every function is looked up
// by name at the moment of the call.

#include <string>
#include <utility>

#include "runtime/Errors.h"

namespace rt {

// Folder of the vendor libraries: $SENVOLA_SDK_DIR when set and not empty, else the folder of the
// running executable; never the working directory.
std::string VendorLibraryFolder();
// VendorLibraryFolder() + "/" + relativePath.
std::string VendorLibraryPath(const std::string& relativePath);
// Folder of the running executable.
std::string ExecutableFolder();

// Looks up `function` in the library at `path` (opened on first use). Raises
// FunctionNotFoundException naming both when the library or the function is missing.
void* LookupFunction(const std::string& path, const std::string& function);

template <typename Signature>
Signature* BindFunction(const std::string& path, const std::string& function) {
    return reinterpret_cast<Signature*>(LookupFunction(path, function));
}

// Binds and calls in one step: CallFunction<uint32_t(const char*)>(lib, "Name", arg).
template <typename Signature, typename... Args>
auto CallFunction(const std::string& path, const std::string& function, Args&&... args) {
    return BindFunction<Signature>(path, function)(std::forward<Args>(args)...);
}

}  // namespace rt
