#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "runtime/DynamicLibrary.h"
#include "runtime/LocalSocket.h"

namespace {

namespace fs = std::filesystem;

const std::string kLibrary = SENVOLA_TEST_LIBRARY;
const std::string kLibraryName = SENVOLA_TEST_LIBRARY_NAME;

// Sets or removes an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(previous_); }

  private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> previous_;
};

// Looks `function` up in the library at `path` and calls it with `args`.
template <typename Signature, typename... Args>
auto Call(const std::string& path, const std::string& function, Args... args) {
    return reinterpret_cast<Signature*>(rt::LookupFunction(path, function))(args...);
}

// A private folder under the temporary folder, removed with everything in it.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = rt::LocalSocket::TemporaryFolder() + "/senvola-lib-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

TEST(DynamicLibraryTest, CallsAFunctionLookedUpByName) {
    EXPECT_EQ((Call<int(int, int)>(kLibrary, "senvola_test_add", 2, 3)), 5);
    EXPECT_EQ((Call<int(int, int)>(kLibrary, "senvola_test_add", -4, 1)), -3);
}

TEST(DynamicLibraryTest, LibraryStaysLoadedBetweenCalls) {
    EXPECT_EQ(Call<int()>(kLibrary, "senvola_test_next"), 1);
    EXPECT_EQ(Call<int()>(kLibrary, "senvola_test_next"), 2);
    void* stillLoaded = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillLoaded, nullptr);
    if (stillLoaded) ::dlclose(stillLoaded);
}

// A library that cannot be loaded is named with the loader's reason, and no function with it;
// a function is named only when its library loaded and lacks it. Both stay function-not-found
// errors, which the helpers' handlers catch.
TEST(DynamicLibraryTest, MissingLibraryAndMissingFunctionAreToldApart) {
    struct Case {
        std::string library;
        std::string function;
        std::string message;
    };
    const Case cases[] = {
        {kLibrary, "senvola_test_missing", "Function senvola_test_missing not found in " + kLibrary},
        {"/nonexistent/libi1Pro.so", "I1_GetNumberOfDevices",
         "Library /nonexistent/libi1Pro.so cannot be loaded: cannot open shared object file: No such file "
         "or directory"},
        // Run from the library's own folder: a relative path would find it there.
        {kLibraryName, "senvola_test_add",
         "Library " + kLibraryName + " cannot be loaded: no folder to load it from"},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(fs::path(kLibrary).parent_path());
    for (const auto& c : cases) {
        try {
            rt::LookupFunction(c.library, c.function);
            ADD_FAILURE() << c.function << " was found in " << c.library;
        } catch (const rt::FunctionNotFoundException& e) {
            EXPECT_EQ(e.ErrorNumber, rt::kFunctionNotFoundErrorNumber);
            EXPECT_EQ(e.Function, c.function);
            EXPECT_EQ(e.Library, c.library);
            EXPECT_EQ(e.Message, c.message);
        }
    }
    fs::current_path(previous);
    // A failed lookup leaves the library usable.
    EXPECT_EQ((Call<int(int, int)>(kLibrary, "senvola_test_add", 1, 1)), 2);
}

TEST(DynamicLibraryTest, ExecutableFolderIsThisProgramsFolder) {
    EXPECT_EQ(fs::canonical(rt::ExecutableFolder()), fs::canonical(SENVOLA_TEST_PROGRAM_DIR));
}

TEST(DynamicLibraryTest, VendorFolderIsAnAbsoluteExistingSdkDirElseTheProgramFolder) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    std::ofstream(scratch.path / "file") << "not a folder";
    const std::string program = "/the/program/folder";
    struct Case {
        std::optional<std::string> sdkDir;
        std::string programFolder;  // empty: unknown
        std::string folder;
        std::string refusal;
    };
    const Case cases[] = {
        {std::nullopt, program, program, ""},
        {"", program, program, ""},
        {scratch.path.string(), program, scratch.path.string(), ""},
        // Relative settings name folders below the working directory.
        {".", program, program, "is not an absolute path"},
        {"sdk/lib", program, program, "is not an absolute path"},
        {"./" + scratch.path.filename().string(), program, program, "is not an absolute path"},
        {"/nonexistent/vendor/sdk", program, program, "is not an existing folder"},
        {(scratch.path / "file").string(), program, program, "is not an existing folder"},
        // With the program's folder unknown only a setting that is taken gives a folder; nothing
        // falls back to the working folder.
        {std::nullopt, "", "", ""},
        {scratch.path.string(), "", scratch.path.string(), ""},
        {".", "", "", "is not an absolute path"},
        {"/nonexistent/vendor/sdk", "", "", "is not an existing folder"},
    };
    for (const auto& c : cases) {
        const rt::VendorFolderChoice choice =
            rt::ChooseVendorLibraryFolder(c.sdkDir ? c.sdkDir->c_str() : nullptr, c.programFolder);
        SCOPED_TRACE(c.sdkDir.value_or("(not set)") + ", program folder " + c.programFolder);
        EXPECT_EQ(choice.folder, c.folder);
        EXPECT_EQ(choice.refusal, c.refusal);
    }
}

TEST(DynamicLibraryTest, VendorFolderIsChosenOncePerProcess) {
    const std::string first = rt::VendorLibraryFolder();
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    ScopedEnv env("SENVOLA_SDK_DIR", scratch.path.string());
    EXPECT_EQ(rt::VendorLibraryFolder(), first);
    EXPECT_EQ(rt::VendorLibraryPath("x86_64/libeXact.so"), first + "/x86_64/libeXact.so");
}

// The path of the test library, counting how often it is asked for.
int pathRequests = 0;
const std::string& CountedLibraryPath() {
    ++pathRequests;
    return kLibrary;
}

TEST(DynamicLibraryTest, BoundFunctionKeepsAFoundFunctionAndLooksAgainForAMissingOne) {
    pathRequests = 0;
    rt::BoundFunction<int(int, int)> add(&CountedLibraryPath, "senvola_test_add");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(add.Get()(i, 1), i + 1);
    EXPECT_EQ(pathRequests, 1);

    pathRequests = 0;
    rt::BoundFunction<int()> missing(&CountedLibraryPath, "senvola_test_missing");
    for (int i = 0; i < 2; ++i) EXPECT_THROW(missing.Get(), rt::FunctionNotFoundException);
    EXPECT_EQ(pathRequests, 2);
}

TEST(DynamicLibraryTest, NeverLoadsFromTheWorkingDirectory) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    // A decoy of the same name in the working directory.
    std::ofstream(scratch.path / kLibraryName) << "not a library";
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path);
    ScopedEnv env("SENVOLA_SDK_DIR", std::nullopt);
    const std::string path = rt::VendorLibraryPath(kLibraryName);
    int sum = 0;
    EXPECT_NO_THROW(sum = (Call<int(int, int)>(path, "senvola_test_add", 20, 22)));
    fs::current_path(previous);
    EXPECT_EQ(sum, 42);
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
}

}  // namespace
