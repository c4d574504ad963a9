#include "runtime/DynamicLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "runtime/StdIO.h"
#include "runtime/SystemLog.h"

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

// The loader's reason without the path it starts with ("<path>: cannot open shared object
// file: ..."), which the message names already.
std::string LoaderReason(const std::string& path) {
    const char* why = ::dlerror();
    std::string reason = why != nullptr ? why : "";
    if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
    return reason;
}

}  // namespace

LibraryNotLoadedException::LibraryNotLoadedException(const std::string& function, const std::string& library,
                                                     const std::string& reason)
    : FunctionNotFoundException(function, library, reason) {
    Message = "Library " + library + " cannot be loaded: " + reason;
}

std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // The link is always absolute; anything else (or nothing) leaves the folder unknown, never
    // the working folder.
    if (length <= 0 || path[0] != '/') return {};
    std::string full(path, static_cast<size_t>(length));
    size_t slash = full.rfind('/');
    if (slash == 0) return "/";
    return full.substr(0, slash);
}

VendorFolderChoice ChooseVendorLibraryFolder(const char* configured, const std::string& programFolder) {
    if (configured == nullptr || configured[0] == '\0') return {programFolder, {}};
    // A relative setting ("." or "lib") would name a folder below the working directory, which a
    // caller may not control: only an absolute path is taken.
    if (configured[0] != '/') return {programFolder, "is not an absolute path"};
    struct stat info {};
    if (::stat(configured, &info) != 0 || !S_ISDIR(info.st_mode))
        return {programFolder, "is not an existing folder"};
    return {configured, {}};
}

const std::string& VendorLibraryFolder() {
    // The first caller chooses for the process; the report of a refused setting goes out then.
    static const std::string folder = [] {
        const char* configured = std::getenv("SENVOLA_SDK_DIR");
        VendorFolderChoice choice = ChooseVendorLibraryFolder(configured, ExecutableFolder());
        if (choice.folder.empty()) {
            // Standard output is where the helpers report why they cannot go on.
            const std::string setting = choice.refusal.empty()
                                            ? std::string("is not set")
                                            : "\"" + std::string(configured) + "\" " + choice.refusal;
            const std::string text =
                "No vendor library is loaded: the program's own folder is unknown (/proc/self/exe cannot be "
                "read) and SENVOLA_SDK_DIR " +
                setting;
            StdOutLine(text);
            SystemLog(LogLevel::Error, text);
        } else if (!choice.refusal.empty()) {
            const std::string text = "SENVOLA_SDK_DIR \"" + std::string(configured) + "\" " + choice.refusal +
                                     "; the vendor libraries are loaded from " + choice.folder;
            DebugLog(text);
            SystemLog(LogLevel::Warning, text);
        }
        return std::move(choice.folder);
    }();
    return folder;
}

std::string VendorLibraryPath(const std::string& relativePath) {
    const std::string& folder = VendorLibraryFolder();
    return folder.empty() ? relativePath : folder + "/" + relativePath;
}

void* LookupFunction(const std::string& path, const std::string& function) {
    if (!path.starts_with('/')) throw LibraryNotLoadedException(function, path, "no folder to load it from");
    auto& libraries = Libraries();
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(libraries.mutex);
        auto found = libraries.handles.find(path);
        if (found != libraries.handles.end()) {
            handle = found->second;
        } else {
            handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) throw LibraryNotLoadedException(function, path, LoaderReason(path));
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
