// Where the helper loads the instrument library from when SENVOLA_SDK_DIR is relative.

#include <filesystem>
#include <memory>

#include "tests/exact/HelperRun.h"

namespace exacte2e {
namespace {

namespace fs = std::filesystem;

// A relative setting names a folder below the working folder, which whoever starts the helper
// may not control: it is refused once, aloud, and the library beside the program is used. The
// planted libraries would leave a marker in the working folder if loaded.
TEST(LibraryFolder, RelativeSettingIsRefusedAndTheProgramsOwnFolderIsUsed) {
    for (const std::string sdk : {".", "sdk"}) {
        SCOPED_TRACE(sdk);
        const fs::path work =
            fs::temp_directory_path() / ("senvola-exact-work-" + std::to_string(::getpid()));
        fs::remove_all(work);
        for (const char* folder : {"x86_64", "sdk/x86_64"}) {
            fs::create_directories(work / folder);
            fs::copy_file(SENVOLA_PLANTED_LIBRARY, work / folder / "libeXact.so");
        }
        const std::string syslog = (work / "syslog.txt").string();
        HelperRun::Options options;
        options.env = e2e::SyslogCaptureEnv(syslog);
        options.env["SENVOLA_SDK_DIR"] = sdk;
        std::unique_ptr<HelperRun> run;
        {
            e2e::WorkingFolder inWork(work.string());
            run = std::make_unique<HelperRun>(options);
        }
        const Messages connected = run->Connect();
        ASSERT_FALSE(connected.empty());
        EXPECT_NE(std::find(connected.begin(), connected.end(), "Connect True"), connected.end());
        run->Quit();
        EXPECT_FALSE(fs::exists(work / "planted-library-loaded"));
        const std::string warning = "SENVOLA_SDK_DIR \"" + sdk +
                                    "\" is not an absolute path; the vendor libraries are loaded from " +
                                    fs::canonical(SENVOLA_BIN_DIR).string();
        EXPECT_EQ(run->host.Helper().Stderr(), warning + "\n");
        EXPECT_EQ(e2e::SyslogEntries(syslog), (std::vector<std::pair<int, std::string>>{{4, warning}}));
        run.reset();
        fs::remove_all(work);
    }
}

}  // namespace
}  // namespace exacte2e
