// The whole command vocabulary through the real helper: every word with its arguments, its
// action and its reply, in one connected session with the simulated instrument.

#include <algorithm>

#include "tests/exact/HelperRun.h"

namespace exacte2e {
namespace {

// Calibration in software mode finishes within its command, so no status poll adds messages
// between the rows; the working mode stays 4 (none) for the same reason.
constexpr auto kScenario = R"({"calibration": {"mode": "Software"},
                               "commands": {"Version  GET": "<00> 2.1"}})";

struct Row {
    std::string line;
    Messages reply;  // what the line sends after its own log message
};

const Row kRows[] = {
    {"DeviceConnected", {"DeviceConnected True"}},
    {"ScanSupported", {"ScanSupported True"}},
    {"SerialNumber", {"SerialNumber XR-000123"}},
    {"APIVersion", {"APIVersion 1.2"}},
    {"SpectralSetCount", {"SpectralSetCount 4"}},
    {"WaveLengthCount", {"WaveLengthCount 31"}},
    {"SpectralSetName 2", {"SpectralSetName 2 M2"}},
    {"WavelengthValue 3", {"WavelengthValue 3 430"}},
    {"ScanSpot",
     {"GotSpectralSetNames M0;M1;M2;M3", "SpectralSetCount 4", "Log received Command GetSwitchPosition",
      "GetSwitchPosition 0", "ScanSpot True"}},
    {"ScanSpot", {}},  // refused silently while spot mode is open
    {"CalibrationExpires", {"CalibrationExpires True"}},
    {"CalibrationStart",
     {"Calibrating True", "DeviceBlocked True", "Log received Command ScanSpotStop", "ScanSpotStop True",
      "CalibrationStart", "CalibrationPrompt Present white tile.",
      "CalibrationPrompt Present black tile / Open door", "Calibrating False", "Calibrated"}},
    {"CancelCalibration", {"CancelCalibration True"}},
    {"GetCalProgress", {"GetCalProgress 2"}},
    {"ClearSamples", {"ClearSamples True"}},
    {"GetSampleCount", {"GetSampleCount 0"}},
    // Unchanged since "Connect" read it: the empty value keeps its place after a blank.
    {"AvailableSettings", {"AvailableSettings "}},
    {"GetSettingOption Illuminant", {"GetSettingOption Illuminant D50;D65;A;F2"}},
    {"GetOption Observer", {"GetOption Observer 2"}},
    {"SetOption Illuminant D65", {"SetOption Illuminant D65 True"}},
    {"ScanConfig 12 2.5", {"ScanConfig True"}},
    {"ScanStart",
     {"GotSpectralSetNames M0;M1;M2;M3", "SpectralSetCount 4", "Log received Command GetSwitchPosition",
      "GetSwitchPosition 0", "ScanStart True"}},
    {"ScanStart", {}},  // refused silently while the scan runs
    {"ScanStatus", {"ScanStatus 1"}},
    {"ScanStop", {"ScanStop True"}},
    {"MeasurementMode M0;M1",
     {"MeasurementMode M0;M1", "GotSpectralSetNames M0;M1;M2;M3", "SpectralSetCount 4",
      "Log received Command GetSwitchPosition", "GetSwitchPosition 0"}},
    {"ScanMode 4", {"ScanMode 4"}},
    {"ScanSpotStop", {"ScanSpotStop True"}},
    {"PromptDelay 0.5", {"PromptDelay 0.5"}},
    // Still blocked by the calibration: a prompt without block or wait lifts it.
    {"Prompt False 0 Hi", {"Log Converted string: Hi", "DeviceBlocked False"}},
    {"PatchWidth 2.5", {"PatchWidth 2.5"}},
    {"PatchCount 12", {"PatchCount 12"}},
    {"AverageCount 3", {"AverageCount 3"}},
    {"AverageScanCount 2", {"AverageScanCount 2"}},
    {"GetSwitchPosition", {"GetSwitchPosition 0"}},
    {"SetSwitchPosition 2", {"SetSwitchPosition 2"}},
    {"ClearDisplay", {}},
    {"GetCalibrationStatus", {"GetCalibrationStatus OK"}},
    {"StartSubstrate", {"DeviceBlocked False", "StartSubstrate True"}},
    {"GetCalibrationMode", {"GetCalibrationMode Software"}},
    {"GetCalibrationSteps", {"GetCalibrationSteps White;Black"}},
    {"Execute Version  GET", {"Execute <00> 2.1"}},
    {"SubstrateScan True", {"SubstrateScan True"}},
    {"DeviceBlocked True", {"DeviceBlocked True", "Log received Command ScanSpotStop", "ScanSpotStop True"}},
    {"IsM0M1Compliant", {"IsM0M1Compliant True"}},
};

TEST(Vocabulary, EveryWordRunsItsArmAndReplies) {
    HelperRun run({.scenario = kScenario});
    const auto connect = run.Connect();
    ASSERT_GE(connect.size(), 2u);
    EXPECT_EQ(Messages(connect.end() - 2, connect.end()),
              (Messages{"Connect True", "Log Using autoscan False"}));

    for (const auto& row : kRows) EXPECT_EQ(run.Exchange(row.line), row.reply) << row.line;

    // A successful "Disconnect" also reports the instrument gone.
    EXPECT_EQ(run.Command("Disconnect", "DeviceConnected"),
              (Messages{"Log received Command Disconnect", "Disconnect True", "DeviceConnected False"}));
    run.Quit();

    // The arms pass their arguments to the library as received.
    const auto journal = run.Journal();
    for (const std::string call :
         {"GetSpectralSetName 2", "GetWavelengthValue 3", "GetSettingOptions \"Illuminant\"",
          "GetOption \"Observer\"", "SetOption \"Illuminant\" \"D65\"", "ScanConfig 12 2.5",
          "CalibrateStep \"White\"", "CalibrateStep \"Black\"", "AbortCalibration",
          "Execute \"Version  GET\"", "Execute \"TASKLISTPAPER SET 0\"",
          "Execute \"MENU Prompt DISPLAY Hi\""}) {
        EXPECT_NE(std::find(journal.begin(), journal.end(), call), journal.end()) << call;
    }
}

TEST(Vocabulary, AnyOtherWordIsLoggedAsUnknownWithTheWholeLine) {
    HelperRun run;
    for (const std::string line : {"ScanSpotStopped now", "Calibrate  twice", "Connected"}) {
        EXPECT_EQ(run.Exchange(line), Messages{"Log eXact helper unknown command " + line}) << line;
    }
    run.Quit();
    // Nothing reached the instrument.
    const auto journal = run.Journal();
    EXPECT_TRUE(std::none_of(journal.begin(), journal.end(),
                             [](const std::string& call) { return call.starts_with("Execute"); }));
}

}  // namespace
}  // namespace exacte2e
