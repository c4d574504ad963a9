#pragma once
// Loads a private copy of the simulated eXact library for one test, with its own scenario and
// journal. The instrument lives in the library's globals, so a fresh copy per test gives a fresh
// instrument whether the tests run in one process or one process each.

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vendor/exact/EXactApi.h"

namespace exactsim::test {

class SimulatedLibrary {
  public:
    // `scenario` is the JSON text of the scenario file; empty means no scenario (the default
    // instrument).
    explicit SimulatedLibrary(const std::string& scenario = "") {
        static int serial = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("exactsim-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const auto copy = dir_ / "libeXact.so";
        std::filesystem::copy_file(EXACT_SIM_LIBRARY, copy);
        journal_ = dir_ / "journal.txt";
        ::setenv("SENVOLA_SIM_JOURNAL", journal_.c_str(), 1);
        if (scenario.empty()) {
            ::unsetenv("SENVOLA_SIM_SCENARIO");
        } else {
            const auto file = dir_ / "scenario.json";
            std::ofstream(file) << scenario;
            ::setenv("SENVOLA_SIM_SCENARIO", file.c_str(), 1);
        }
        handle_ = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(::dlerror());
    }
    // The copy stays loaded: its instrument is never destroyed (as in the helper, which keeps the
    // library for the whole process), and unloading it would leave that memory unreachable.
    ~SimulatedLibrary() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    SimulatedLibrary(const SimulatedLibrary&) = delete;
    SimulatedLibrary& operator=(const SimulatedLibrary&) = delete;

    // Calls the library function `name` with the type of its declaration in EXactApi.h.
    template <typename Signature, typename... Args>
    auto Call(const char* name, Args... args) {
        void* symbol = ::dlsym(handle_, name);
        if (symbol == nullptr) throw std::runtime_error(std::string("missing function ") + name);
        return reinterpret_cast<Signature*>(symbol)(args...);
    }

    std::vector<std::string> Journal() const {
        std::vector<std::string> lines;
        std::ifstream in(journal_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    std::filesystem::path dir_;
    std::filesystem::path journal_;
    void* handle_ = nullptr;
};

// Typed shorthands for the calls the tests make most.
#define EXACT_CALL(lib, fn, ...) (lib).Call<decltype(::fn)>(#fn __VA_OPT__(, ) __VA_ARGS__)

}  // namespace exactsim::test
