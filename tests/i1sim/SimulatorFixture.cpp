/*
 * Loads the two simulated libraries once per process through dlopen and dlsym into an `I1Api`
 * table, and binds the simulator's restart entry point. Around each test it keeps a fresh
 * temporary folder that holds the scenario file and the journal, and passes their paths to the
 * simulator through environment variables. `SetUp` creates the folder, `Start` writes the
 * scenario, sets the variables and then restarts, and `TearDown` restarts before clearing the
 * variables and removing the folder. The helpers for option text and for the first device wrap the
 * table's calls and record failures as test failures.
 */
#include "SimulatorFixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "tests/support/E2E.h"

namespace {

// `RTLD_LOCAL` keeps each library's symbols out of the global namespace, so every function is
// bound through its own handle. A failed open throws with the text from `dlerror`.
void* Open(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(dlerror());
    return library;
}

// `F` is deduced from the table member, so the symbol is cast to that member's exact pointer type.
// A missing symbol throws.
template <typename F>
void Bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) throw std::runtime_error(std::string("missing ") + name);
}

struct Libraries {
    I1Api api{};
    void (*restart)() = nullptr;

    // Each list macro expands once per function, binding "I1_" plus the name from the library that
    // declares it.
    Libraries() {
        // Each library opened on its own, as the helper opens them.
        void* pro = Open(I1PRO_LIBRARY);
        void* io = Open(I1IO_LIBRARY);
#define I1SIM_TEST_BIND_PRO(result, name, parameters, arguments) Bind(pro, "I1_" #name, api.name);
#define I1SIM_TEST_BIND_IO(result, name, parameters, arguments) Bind(io, "I1_" #name, api.name);
        I1_PRO_FUNCTIONS(I1SIM_TEST_BIND_PRO)
        I1_IO_FUNCTIONS(I1SIM_TEST_BIND_IO)
#undef I1SIM_TEST_BIND_PRO
#undef I1SIM_TEST_BIND_IO
        Bind(pro, "SenvolaI1Sim_Restart", restart);
    }
};

// A function-local static, so the libraries load on the first `api()` or restart call. If loading
// throws, the next call tries again.
Libraries& TheLibraries() {
    static Libraries libraries;
    return libraries;
}

}  // namespace

const I1Api& SimulatorTest::api() { return TheLibraries().api; }

void SimulatorTest::SetUp() {
    // `mkdtemp` replaces the XXXXXX in place, so the buffer then holds the name of the folder it
    // created.
    std::string pattern = (std::filesystem::temp_directory_path() / "i1sim-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
}

void SimulatorTest::TearDown() {
    TheLibraries().restart();  // ends the event thread before the next test's handler goes away
    unsetenv("SENVOLA_SIM_SCENARIO");
    unsetenv("SENVOLA_SIM_JOURNAL");
    std::filesystem::remove_all(folder_);
}

void SimulatorTest::Start(const std::string& scenario) {
    if (scenario.empty()) {
        unsetenv("SENVOLA_SIM_SCENARIO");
    } else {
        auto path = folder_ / "scenario.json";
        // The temporary stream is flushed and closed at the end of this statement, before
        // `restart` reads the file.
        std::ofstream(path) << scenario;
        setenv("SENVOLA_SIM_SCENARIO", path.c_str(), 1);
    }
    setenv("SENVOLA_SIM_JOURNAL", (folder_ / "journal.txt").c_str(), 1);
    TheLibraries().restart();
}

std::vector<std::string> SimulatorTest::Journal() const { return e2e::ReadLines(folder_ / "journal.txt"); }

bool SimulatorTest::WaitForJournalLine(const std::string& line) const {
    return e2e::WaitForLines(
        folder_ / "journal.txt",
        [&](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        std::chrono::seconds(5));
}

std::string SimulatorTest::GlobalOption(const std::string& key) {
    uint32_t size = 0;
    // The first call, with a null buffer, only reports the size. `c_str()` cuts the text at its
    // first NUL, dropping the terminator counted in `size`. Either call failing gives "<failed>".
    if (api().GetGlobalOption(key.c_str(), nullptr, &size) != 0) return "<failed>";
    std::string text(size, '\0');
    if (api().GetGlobalOption(key.c_str(), text.data(), &size) != 0) return "<failed>";
    return text.c_str();
}

std::string SimulatorTest::Option(I1_DeviceHandle device, const std::string& key) {
    uint32_t size = 0;
    if (api().GetOption(device, key.c_str(), nullptr, &size) != 0) return "<failed>";
    std::string text(size, '\0');
    if (api().GetOption(device, key.c_str(), text.data(), &size) != 0) return "<failed>";
    return text.c_str();
}

I1_DeviceHandle SimulatorTest::FirstDevice() {
    I1_DeviceHandle* handles = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(api().GetDevices(&handles, &count), 0u);
    EXPECT_GE(count, 1u);
    // Gives a null handle when no device is listed, after the expectations have recorded the
    // failure.
    return count ? handles[0] : nullptr;
}

I1_DeviceHandle SimulatorTest::OpenFirstDevice() {
    EXPECT_EQ(api().RegisterTableExtensions(), 0u);
    I1_DeviceHandle device = FirstDevice();
    EXPECT_EQ(api().OpenDevice(device), 0u);
    return device;
}
