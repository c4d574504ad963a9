#include "runtime/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace rt {

namespace {

struct LoadedLibraries {
    std::mutex mutex;
    std::map<std::string, void*> handles;  // kept open for the life of the process
};

LoadedLibraries& Libraries() {
    static LoadedLibraries* libraries = new LoadedLibraries;  // never destroyed: callbacks may outlive main
    return *libraries;
}

}  // namespace

std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string full(path, static_cast<size_t>(length));
    size_t slash = full.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return full.substr(0, slash);
}

std::string VendorLibraryFolder() {
    const char* configured = std::getenv("SENVOLA_SDK_DIR");
    if (configured != nullptr && configured[0] != '\0') return configured;
    return ExecutableFolder();
}

std::string VendorLibraryPath(const std::string& relativePath) {
    return VendorLibraryFolder() + "/" + relativePath;
}

void* LookupFunction(const std::string& path, const std::string& function) {
    auto& libraries = Libraries();
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(libraries.mutex);
        auto found = libraries.handles.find(path);
        if (found != libraries.handles.end()) {
            handle = found->second;
        } else {
            handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char* why = ::dlerror();
                throw FunctionNotFoundException(function, path, why != nullptr ? why : "");
            }
            libraries.handles.emplace(path, handle);
        }
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, function.c_str());
    if (symbol == nullptr) {
        const char* why = ::dlerror();
        throw FunctionNotFoundException(function, path, why != nullptr ? why : "");
    }
    return symbol;
}

}  // namespace rt
