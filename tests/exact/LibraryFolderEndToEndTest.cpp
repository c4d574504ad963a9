// Where the helpers load the vendor libraries from when SENVOLA_SDK_DIR is relative, or when they
// cannot know their own folder.

#include <filesystem>
#include <memory>
#include <optional>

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

// A helper that cannot read /proc/self/exe (a chroot or a container without /proc) does not know
// its own folder. It then loads no library from a relative place, which would be the working
// folder: only an absolute SENVOLA_SDK_DIR gives it its libraries, and without one it fails
// aloud. The helpers run in a mount namespace whose /proc is an empty tmpfs, from a working folder
// whose planted libraries would leave a marker there if loaded.
struct NoProcCase {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    hostlink::Framing framing;
    std::string socketFileName;
    std::optional<std::string> sdk;
    std::vector<std::string> printed;  // among the lines on standard output, in this order
    int exit;
    std::string command;  // with a usable folder: sent, and answered by the reply below
    std::string reply;
};

void PrintTo(const NoProcCase& c, std::ostream* os) { *os << c.name; }

class NoProc : public ::testing::TestWithParam<NoProcCase> {};

const std::string kNoFolder =
    "No vendor library is loaded: the program's own folder is unknown (/proc/self/exe cannot be read) and "
    "SENVOLA_SDK_DIR ";

TEST_P(NoProc, HelperLoadsOnlyFromAnAbsoluteSettingAndElseFailsAloud) {
    if (e2e::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reads /proc/self/maps to start";
    // The namespace needs the right to mount (root here and in CI).
    const std::string emptyProc = "mount -t tmpfs senvola-no-proc /proc && exec \"$0\" \"$@\"";
    {
        hostlink::ChildProcess probe("unshare",
                                     {"--mount", "sh", "-c", emptyProc, "test", "!", "-e", "/proc/self/exe"});
        if (probe.WaitForExit(kTimeout) != 0) GTEST_SKIP() << "no mount namespace: " << probe.Stderr();
    }
    const NoProcCase& c = GetParam();
    hostlink::Host host(c.framing, c.socketFileName);
    const std::string work = host.Folder() + "/work";
    for (const char* library : {"libi1Pro.so", "libi1iO.so", "x86_64/libeXact.so"}) {
        fs::create_directories(fs::path(work + "/" + library).parent_path());
        fs::copy_file(SENVOLA_PLANTED_LIBRARY, work + "/" + library);
    }
    const std::string syslog = host.Folder() + "/syslog.txt";
    std::map<std::string, std::string> env = e2e::SyslogCaptureEnv(syslog);
    if (c.sdk) env["SENVOLA_SDK_DIR"] = *c.sdk;
    std::vector<std::string> args = {"--mount", "sh", "-c", emptyProc, c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    {
        e2e::WorkingFolder inWork(work);
        host.StartHelper("unshare", args, env);
    }
    auto& helper = host.Helper();
    if (!c.command.empty()) {
        ASSERT_TRUE(host.WaitForConnection(kTimeout)) << helper.Stdout();
        host.Send(c.command);
        EXPECT_TRUE(host.MessagesUntil(c.reply, kTimeout)) << helper.Stdout();
        host.Send("Quit");
    }
    EXPECT_EQ(helper.WaitForExit(kTimeout), c.exit) << helper.Stdout();
    EXPECT_FALSE(fs::exists(work + "/planted-library-loaded"));
    const std::vector<std::string> lines = helper.StdoutLines();
    auto at = lines.begin();
    for (const std::string& line : c.printed) {
        at = std::find(at, lines.end(), line);
        EXPECT_NE(at, lines.end()) << "no line \"" << line << "\" in order in\n" << helper.Stdout();
    }
    std::vector<std::pair<int, std::string>> logged;
    if (!c.printed.empty()) logged.emplace_back(3, c.printed.front());
    EXPECT_EQ(e2e::SyslogEntries(syslog), logged);
}

const std::string kI1io = std::string(SENVOLA_BIN_DIR) + "/Senvolai1IOHelper";
const std::string kExact = std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper";
const std::string kI1ioFailure =
    "Exception 4 occurred tryingto initialize i1IO: Library libi1Pro.so cannot be loaded: no folder to load "
    "it from";
const std::string kExactFailure =
    "DeviceError 4 Library x86_64/libeXact.so cannot be loaded: no folder to load it from|Stack:";

INSTANTIATE_TEST_SUITE_P(
    Helpers, NoProc,
    ::testing::Values(NoProcCase{"I1ioNotSet",
                                 kI1io,
                                 {"Tryi1IO"},
                                 hostlink::Framing::Line,
                                 "SenvolaI1IO",
                                 std::nullopt,
                                 {kNoFolder + "is not set", kI1ioFailure},
                                 1,
                                 "",
                                 ""},
                      NoProcCase{"I1ioRelative",
                                 kI1io,
                                 {"Tryi1IO"},
                                 hostlink::Framing::Line,
                                 "SenvolaI1IO",
                                 ".",
                                 {kNoFolder + "\".\" is not an absolute path", kI1ioFailure},
                                 1,
                                 "",
                                 ""},
                      NoProcCase{"I1ioAbsolute",
                                 kI1io,
                                 {"Tryi1IO"},
                                 hostlink::Framing::Line,
                                 "SenvolaI1IO",
                                 SENVOLA_BIN_DIR,
                                 {},
                                 0,
                                 "Connect 0",
                                 "Connect True"},
                      NoProcCase{"EXactNotSet",
                                 kExact,
                                 {},
                                 hostlink::Framing::Terminator,
                                 kSocketFileName,
                                 std::nullopt,
                                 {kNoFolder + "is not set", kExactFailure},
                                 1,
                                 "",
                                 ""},
                      NoProcCase{"EXactRelative",
                                 kExact,
                                 {},
                                 hostlink::Framing::Terminator,
                                 kSocketFileName,
                                 "x86_64",
                                 {kNoFolder + "\"x86_64\" is not an absolute path", kExactFailure},
                                 1,
                                 "",
                                 ""},
                      NoProcCase{"EXactAbsolute",
                                 kExact,
                                 {},
                                 hostlink::Framing::Terminator,
                                 kSocketFileName,
                                 SENVOLA_BIN_DIR,
                                 {},
                                 0,
                                 "Connect True",
                                 "Connect True"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace exacte2e
