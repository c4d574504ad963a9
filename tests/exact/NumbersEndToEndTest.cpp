// What the library receives of a command's arguments, through the real helper. A number the
// command cannot take, beyond 64 bits or beyond the library's 32-bit parameter, is refused with a
// Log line naming it and the command's failure reply, and never reaches the library; one it can
// take goes there unchanged. A text holding a NUL byte, which the library's C string would cut,
// is refused the same way.

#include <algorithm>

#include "tests/exact/HelperRun.h"

namespace exacte2e {
namespace {

struct Case {
    std::string line;
    Messages reply;        // what the line sends after its own log message
    std::string function;  // the library function the argument is for
    std::string call;      // its journal line; empty: the function is not called
};

std::string OutOfRange(const std::string& command, const std::string& argument) {
    return "Log " + command + " " + argument + " is out of range";
}

const Case kCases[] = {
    // Beyond the 32 bits of the library's parameter: never wrapped into them.
    {"SpectralSetName 4294967297",
     {OutOfRange("SpectralSetName", "4294967297"), "SpectralSetName 4294967297 "},
     "GetSpectralSetName",
     ""},
    {"SpectralSetName -2147483649",
     {OutOfRange("SpectralSetName", "-2147483649"), "SpectralSetName -2147483649 "},
     "GetSpectralSetName",
     ""},
    {"WavelengthValue 2147483648",
     {OutOfRange("WavelengthValue", "2147483648"), "WavelengthValue 2147483648 0"},
     "GetWavelengthValue",
     ""},
    {"ScanConfig -2147483649 5",
     {OutOfRange("ScanConfig", "-2147483649"), "ScanConfig False"},
     "ScanConfig",
     ""},
    // Beyond 64 bits, or beyond the double range: out of range, never 0.
    {"SpectralSetName 99999999999999999999",
     {OutOfRange("SpectralSetName", "99999999999999999999"), "SpectralSetName 99999999999999999999 "},
     "GetSpectralSetName",
     ""},
    {"WavelengthValue -99999999999999999999",
     {OutOfRange("WavelengthValue", "-99999999999999999999"), "WavelengthValue -99999999999999999999 0"},
     "GetWavelengthValue",
     ""},
    {"ScanConfig 5 1e999", {OutOfRange("ScanConfig", "1e999"), "ScanConfig False"}, "ScanConfig", ""},
    // Beyond the library's 32-bit float: refused as an integer beyond 32 bits is.
    {"ScanConfig 5 1e39", {OutOfRange("ScanConfig", "1e39"), "ScanConfig False"}, "ScanConfig", ""},
    {"ScanConfig 5 -3.5e38", {OutOfRange("ScanConfig", "-3.5e38"), "ScanConfig False"}, "ScanConfig", ""},
    {"Prompt True 1e999 Place sample", {OutOfRange("Prompt", "1e999")}, "Execute \"MENU Prompt", ""},
    // The edges of the 32 bits, and text that is no number (0), reach the library.
    {"SpectralSetName -2147483648",
     {"SpectralSetName -2147483648 "},
     "GetSpectralSetName",
     "GetSpectralSetName -2147483648"},
    {"WavelengthValue 2147483647",
     {"WavelengthValue 2147483647 0"},
     "GetWavelengthValue",
     "GetWavelengthValue 2147483647"},
    {"SpectralSetName x", {"SpectralSetName 0 M0"}, "GetSpectralSetName", "GetSpectralSetName 0"},
    {"ScanConfig 2147483647 8", {"ScanConfig True"}, "ScanConfig", "ScanConfig 2147483647 8"},
    {"ScanConfig 5 3.4e38", {"ScanConfig True"}, "ScanConfig", "ScanConfig 5 3.4e+38"},
    {"ScanConfig 12 x",
     {"DeviceError 4 Invalid scan configuration", "ScanConfig False"},
     "ScanConfig",
     "ScanConfig 12 0"},
};

TEST(NumberArguments, AnArgumentBeyondTheLibrarysParameterNeverReachesIt) {
    HelperRun run;
    run.Connect();
    for (const Case& c : kCases) {
        const size_t before = run.Journal().size();
        EXPECT_EQ(run.Exchange(c.line), c.reply) << c.line;
        const Messages journal = run.Journal();
        Messages calls;
        std::copy_if(journal.begin() + static_cast<std::ptrdiff_t>(before), journal.end(),
                     std::back_inserter(calls),
                     [&](const std::string& call) { return call.starts_with(c.function + " "); });
        EXPECT_EQ(calls, c.call.empty() ? Messages{} : Messages{c.call}) << c.line;
    }
    run.Quit();
}

// A setting beyond what it can hold keeps the value in force, which its reply names; the patch
// count and width are those a prompt's return to a scan mode configures the strip with.
TEST(NumberArguments, ASettingBeyondItsRangeKeepsTheValueInForce) {
    struct Setting {
        std::string line;
        Messages reply;
    };
    const Setting cases[] = {
        {"PatchCount 2147483648", {OutOfRange("PatchCount", "2147483648"), "PatchCount 10"}},
        {"PatchCount 99999999999999999999",
         {OutOfRange("PatchCount", "99999999999999999999"), "PatchCount 10"}},
        {"PatchWidth 1e999", {OutOfRange("PatchWidth", "1e999"), "PatchWidth 8"}},
        {"PatchWidth -1e39", {OutOfRange("PatchWidth", "-1e39"), "PatchWidth 8"}},
        {"ScanMode 99999999999999999999", {OutOfRange("ScanMode", "99999999999999999999"), "ScanMode 4"}},
        {"AverageCount 99999999999999999999",
         {OutOfRange("AverageCount", "99999999999999999999"), "AverageCount 0"}},
        {"AverageScanCount -99999999999999999999",
         {OutOfRange("AverageScanCount", "-99999999999999999999"), "AverageScanCount 0"}},
        {"SetSwitchPosition 99999999999999999999",
         {OutOfRange("SetSwitchPosition", "99999999999999999999"), "SetSwitchPosition -1"}},
        {"PromptDelay -1e999", {OutOfRange("PromptDelay", "-1e999"), "PromptDelay 0"}},
        // Within range, and text that is no number, they are set as before.
        {"PatchCount 2147483647", {"PatchCount 2147483647"}},
        {"AverageCount 9223372036854775807", {"AverageCount 9223372036854775807"}},
        // Beyond the library's 32-bit float, as "ScanConfig" refuses it.
        {"PatchWidth 1e39", {OutOfRange("PatchWidth", "1e39"), "PatchWidth 8"}},
        {"PatchWidth 3.4e38", {"PatchWidth 3.4e+38"}},
        {"PromptDelay x", {"PromptDelay 0"}},
    };
    HelperRun run;
    for (const Setting& c : cases) EXPECT_EQ(run.Exchange(c.line), c.reply) << c.line;
    run.Quit();
}

// The width kept is the one a prompt's return to a scan mode configures the strip with.
TEST(NumberArguments, TheScanConfigurationGetsTheWidthKept) {
    HelperRun run;
    run.Connect();
    EXPECT_EQ(run.Exchange("PatchWidth 1e39"), (Messages{OutOfRange("PatchWidth", "1e39"), "PatchWidth 8"}));
    run.Exchange("ScanMode 1", "ScanStatus");
    // A prompt that neither blocks nor waits starts the working mode again.
    run.Exchange("Prompt False 0 Go", "ScanStatus");
    run.Quit();
    Messages configurations;
    for (const std::string& call : run.Journal()) {
        if (call.starts_with("ScanConfig ")) configurations.push_back(call);
    }
    EXPECT_EQ(configurations, Messages{"ScanConfig 10 8"});
}

using namespace std::string_literals;

TEST(TextArguments, ATextHoldingANulByteIsRefusedWholeBeforeTheLibrary) {
    struct TextCase {
        std::string line;
        Messages reply;    // what the line sends after its own log message
        std::string call;  // the journal line of the library's call: of the text cut at its NUL
                           // (never made), or of a text without one (made)
    };
    const auto refused = [](const std::string& command) {
        return "Log " + command + " refused: a NUL byte in its text";
    };
    const TextCase cases[] = {
        {"Execute a\0b"s, {refused("Execute"), "Execute "}, R"(Execute "a")"},
        {"Execute Version\0  GET"s, {refused("Execute"), "Execute "}, R"(Execute "Version")"},
        {"SetOption Illu\0minant D65"s,
         {refused("SetOption"), "SetOption Illu\0minant D65 False"s},
         R"(SetOption "Illu" "D65")"},
        {"SetOption Illuminant D6\0"
         "5"s,
         {refused("SetOption"),
          "SetOption Illuminant D6\0"
          "5 False"s},
         R"(SetOption "Illuminant" "D6")"},
        {"GetOption Obs\0erver"s, {refused("GetOption"), "GetOption Obs\0erver "s}, R"(GetOption "Obs")"},
        {"GetSettingOption Illu\0minant"s,
         {refused("GetSettingOption"), "GetSettingOption Illu\0minant "s},
         R"(GetSettingOption "Illu")"},
    };
    // Without the NUL byte the same commands reach the library, which the journal shows.
    const TextCase whole[] = {
        {"SetOption Illuminant D65", {"SetOption Illuminant D65 True"}, R"(SetOption "Illuminant" "D65")"},
        {"GetOption Observer", {"GetOption Observer 2"}, R"(GetOption "Observer")"},
    };
    HelperRun run;
    run.Connect();
    for (const TextCase& c : cases) EXPECT_EQ(run.Exchange(c.line, "GetSwitchPosition"), c.reply) << c.line;
    for (const TextCase& c : whole) EXPECT_EQ(run.Exchange(c.line, "GetSwitchPosition"), c.reply) << c.line;
    run.Quit();
    const Messages journal = run.Journal();
    for (const TextCase& c : cases)
        EXPECT_EQ(std::count(journal.begin(), journal.end(), c.call), 0) << c.call;
    for (const TextCase& c : whole)
        EXPECT_EQ(std::count(journal.begin(), journal.end(), c.call), 1) << c.call;
}

}  // namespace
}  // namespace exacte2e
