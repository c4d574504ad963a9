// What binding the vendor functions costs the helper per patch of a patch list and per chart
// row, before and after the bindings were kept: "before" is the former way, kept here as it was
// (the library folder found again and the function looked up by name at every call), "after"
// is the helper's own call layer. One run gives both and their ratio.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "i1io_helper/I1Library.h"

namespace {

using Clock = std::chrono::steady_clock;

// The former lookup, as it was: the program's folder read from /proc at every call, the library
// found in a map under a lock, then the function looked up by name.
namespace before {

std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    const std::string full(path, static_cast<size_t>(length));
    const size_t slash = full.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return full.substr(0, slash);
}

std::string VendorLibraryFolder() {
    const char* configured = std::getenv("SENVOLA_SDK_DIR");
    if (configured != nullptr && configured[0] != '\0') return configured;
    return ExecutableFolder();
}

void* LookupFunction(const std::string& path, const std::string& function) {
    static std::mutex mutex;
    static std::map<std::string, void*> handles;
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = handles.find(path);
        if (found != handles.end()) {
            handle = found->second;
        } else {
            handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) throw std::runtime_error("cannot open " + path);
            handles.emplace(path, handle);
        }
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, function.c_str());
    if (symbol == nullptr) throw std::runtime_error(function + " not found");
    return symbol;
}

void* Bind(const char* library, const char* function) {
    return LookupFunction(VendorLibraryFolder() + "/" + library, function);
}

}  // namespace before

// `calls` bindings the former way, spread over the functions a measurement uses most.
void* BindBefore(int64_t calls) {
    void* last = nullptr;
    for (int64_t i = 0; i < calls; i += 4) {
        last = before::Bind("libi1Pro.so", "I1_GetOption");
        last = before::Bind("libi1Pro.so", "I1_SetOption");
        last = before::Bind("libi1Pro.so", "I1_GetGlobalOption");
        last = before::Bind("libi1iO.so", "I1_SetPosition");
    }
    return last;
}

// The same bindings through the helper's call layer.
void* BindAfter(int64_t calls) {
    void* last = nullptr;
    for (int64_t i = 0; i < calls; i += 4) {
        last = reinterpret_cast<void*>(I1_PRO(I1_GetOption));
        last = reinterpret_cast<void*>(I1_PRO(I1_SetOption));
        last = reinterpret_cast<void*>(I1_PRO(I1_GetGlobalOption));
        last = reinterpret_cast<void*>(I1_IO(I1_SetPosition));
    }
    return last;
}

// Argument: the vendor calls of one patch-list patch (16) or one chart row of 50 patches (304),
// as the simulator's journal counts them. The time shown is both ways together; the counters
// split it.
void BindingsOf(benchmark::State& state) {
    const int64_t calls = state.range(0);
    BindBefore(4);  // libraries opened outside the timing
    BindAfter(4);
    double beforeSeconds = 0;
    double afterSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(BindBefore(calls));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(BindAfter(calls));
        const auto end = Clock::now();
        beforeSeconds += std::chrono::duration<double>(middle - start).count();
        afterSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["before_us"] = beforeSeconds * 1e6 / iterations;
    state.counters["after_us"] = afterSeconds * 1e6 / iterations;
    state.counters["ratio"] = afterSeconds > 0 ? beforeSeconds / afterSeconds : 0;
}
BENCHMARK(BindingsOf)->Arg(16)->Arg(304)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
