// The command dispatcher: every command line, also one the helper sends itself, passes here.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/SenvolaSerialHelperCommands.h"
#include "exact_helper/App.h"
#include "exact_helper/CommandLine.h"
#include "exact_helper/XRiteDevice.h"
#include "runtime/Pieces.h"
#include "runtime/Text.h"

namespace exact {

namespace {

// The queries that a successful "Connect" runs through the dispatcher, in this order.
constexpr std::array<std::string_view, 8> kConnectQueries = {
    "SerialNumber",      "APIVersion",        "ScanSupported",      "WaveLengthCount",
    "AvailableSettings", "GetSwitchPosition", "GetCalibrationMode", "GetCalibrationSteps"};

constexpr int kConnectQueryEventBudgetMs = 1;
// More measurement conditions than the main application can mean: an instrument has a handful.
constexpr size_t kMaxExpectedNames = 1024;
// ... and more text than such names take: the list is kept while the helper runs.
constexpr size_t kMaxExpectedListBytes = 64 * 1024;
// A prompt's text, trimmed, beyond what an instrument display shows.
constexpr size_t kMaxPromptBytes = 4096;
// An instrument text command beyond any the instrument knows; an escaped prompt stays within it.
constexpr size_t kMaxInstrumentCommandBytes = 64 * 1024;
constexpr int kConnectSettleEventBudgetMs = 100;

std::string Number(int64_t value) { return std::to_string(value); }

// A text beyond what its command can take is refused before anything is copied: a Log line
// names its length and the bound.
bool TooLong(XRiteDevice& d, std::string_view word, size_t bytes, size_t bound) {
    if (bytes <= bound) return false;
    d.WriteToMain({"Log", std::string(word) + " refused: " + std::to_string(bytes) + " bytes, more than " +
                              std::to_string(bound)});
    return true;
}

// The library takes its texts as C strings, which end at their first NUL byte: a text holding one
// would reach it cut short. It is refused whole before it reaches the library, with a Log line
// naming the command, and the arm answers as it does when the operation fails.
bool HoldsNul(XRiteDevice& d, std::string_view word, std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) {
        if (text.find('\0') != std::string_view::npos) {
            d.WriteToMain({"Log", std::string(word) + " refused: a NUL byte in its text"});
            return true;
        }
    }
    return false;
}

// A number argument the command cannot take (nullopt in, or outside [low, high]) is refused, never
// wrapped or read as 0: a Log line names it, and the arm answers as it does when the operation
// fails.
template <typename T>
std::optional<T> InRange(XRiteDevice& d, const CommandLine& c, std::string_view argument,
                         std::optional<T> value, T low = std::numeric_limits<T>::lowest(),
                         T high = std::numeric_limits<T>::max()) {
    if (value && *value >= low && *value <= high) return value;
    d.WriteToMain({"Log", c.word, argument, SenvolaSerialHelperCommands::kOutOfRange});
    return std::nullopt;
}

std::optional<int64_t> Integer(XRiteDevice& d, const CommandLine& c) {
    return InRange(d, c, c.first, c.Number());
}

// An integer for a 32-bit parameter of the library, directly or through a stored setting.
std::optional<int64_t> LibraryInteger(XRiteDevice& d, const CommandLine& c) {
    return InRange<int64_t>(d, c, c.first, c.Number(), std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
}

std::optional<double> Real(XRiteDevice& d, const CommandLine& c, std::string_view argument) {
    return InRange(d, c, argument, rt::TextToDouble(argument));
}

// A real for a 32-bit float parameter of the library.
std::optional<double> LibraryReal(XRiteDevice& d, const CommandLine& c, std::string_view argument) {
    return InRange<double>(d, c, argument, rt::TextToDouble(argument), -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::max());
}

}  // namespace

std::span<const XRiteDevice::CommandArm> XRiteDevice::CommandArms() {
    // Tested in this order; the first word that equals the command word runs its arm.
    static constexpr CommandArm kArms[] = {
        {"Connect", [](XRiteDevice& d, const CommandLine& c) { d.ConnectArm(c.Flag()); }},
        {"DeviceConnected",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"DeviceConnected", BoolText(d.Connected(true))});
         }},
        {"ScanSupported",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"ScanSupported", BoolText(d.ScanSupport())});
         }},
        {"SerialNumber",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"SerialNumber", d.SerialNumber()});
         }},
        {"APIVersion",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"APIVersion", rt::DoubleToText(d.InterfaceVersion())});
         }},
        {"Disconnect",
         [](XRiteDevice& d, const CommandLine&) {
             const bool closed = d.Disconnect(false);
             d.WriteToMain({"Disconnect", BoolText(closed)});
             if (closed) d.WriteToMain({"DeviceConnected", "False"});
         }},
        {"SpectralSetCount",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"SpectralSetCount", Number(d.GetSpectralSetCount())});
         }},
        {"WaveLengthCount",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"WaveLengthCount", Number(d.GetWavelengthCount())});
         }},
        {"SpectralSetName",
         [](XRiteDevice& d, const CommandLine& c) {
             if (const std::optional<int64_t> set = LibraryInteger(d, c)) {
                 d.WriteToMain({"SpectralSetName", Number(*set), d.GetSpectralSetName(*set)});
             } else {
                 d.WriteToMain({"SpectralSetName", c.first, ""});
             }
         }},
        {"WavelengthValue",
         [](XRiteDevice& d, const CommandLine& c) {
             if (const std::optional<int64_t> index = LibraryInteger(d, c)) {
                 d.WriteToMain({"WavelengthValue", Number(*index), Number(d.GetWavelengthValue(*index))});
             } else {
                 d.WriteToMain({"WavelengthValue", c.first, "0"});
             }
         }},
        {"ScanSpot",
         [](XRiteDevice& d, const CommandLine&) {
             if (d.SpotRunning) return;
             d.WriteToMain({"ScanSpot", BoolText(d.StartedWithReport(d.SpotStart()))});
         }},
        {"CalibrationExpires",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"CalibrationExpires", BoolText(d.GetCalStatus())});
         }},
        {"CalibrationStart", [](XRiteDevice& d, const CommandLine&) { d.StartCalibration(); }},
        {"CancelCalibration",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"CancelCalibration", BoolText(d.AbortCalibration())});
         }},
        {"ClearSamples",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"ClearSamples", BoolText(d.ClearSamples())});
         }},
        {"GetSampleCount",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"GetSampleCount", Number(d.GetSampleCount())});
         }},
        {"AvailableSettings",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"AvailableSettings", d.AvailableSettings()});
         }},
        {"GetSettingOption",
         [](XRiteDevice& d, const CommandLine& c) {
             const std::string options =
                 HoldsNul(d, c.word, {c.first}) ? std::string() : d.GetSettingOptions(std::string(c.first));
             d.WriteToMain({"GetSettingOption", c.first, options});
         }},
        {"GetOption",
         [](XRiteDevice& d, const CommandLine& c) {
             const std::string value =
                 HoldsNul(d, c.word, {c.first}) ? std::string() : d.GetOption(std::string(c.first));
             d.WriteToMain({"GetOption", c.first, value});
         }},
        {"SetOption",
         [](XRiteDevice& d, const CommandLine& c) {
             const bool set = !HoldsNul(d, c.word, {c.first, c.second}) &&
                              d.SetOption(std::string(c.first), std::string(c.second));
             d.WriteToMain({"SetOption", c.first, c.second, BoolText(set)});
         }},
        {"ScanConfig",
         [](XRiteDevice& d, const CommandLine& c) {
             const std::optional<int64_t> patches = LibraryInteger(d, c);
             const std::optional<double> width = LibraryReal(d, c, c.second);
             d.WriteToMain({"ScanConfig", BoolText(patches && width && d.ScanConfig(*patches, *width))});
         }},
        {"ScanStop",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"ScanStop", BoolText(d.ScanAbort())});
         }},
        {"ScanStart",
         [](XRiteDevice& d, const CommandLine&) {
             if (d.ScanRunning) return;
             d.WriteToMain({"ScanStart", BoolText(d.StartedWithReport(d.ScanStart()))});
         }},
        {"ScanStatus",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"ScanStatus", Number(d.ScanGetStatus())});
         }},
        {"MeasurementMode",
         [](XRiteDevice& d, const CommandLine& c) {
             // A list longer than any instrument's sets names nothing more, yet the helper keeps
             // it: it is refused, and the list in force kept.
             const rt::Pieces names(c.first, ';');
             const size_t count = names.Count();
             if (count > kMaxExpectedNames) {
                 d.WriteToMain({"Log", "MeasurementMode refused: " + std::to_string(count) +
                                           " names, more than " + std::to_string(kMaxExpectedNames)});
             } else if (!TooLong(d, "MeasurementMode", c.first.size(), kMaxExpectedListBytes)) {
                 std::vector<std::string> expected;
                 expected.reserve(count);
                 names.ForEach([&expected](std::string_view name) { expected.emplace_back(name); });
                 d.ExpectedMeasurements(std::move(expected));
             }
             d.WriteToMain({"MeasurementMode", rt::Join(d.ExpectedMeasurements(), ";")});
             d.ReportSetNamesAndSwitch();
         }},
        // A refused setting keeps the value in force, which its reply then names.
        {"ScanMode", [](XRiteDevice& d,
                        const CommandLine& c) { d.CurrentMode(Integer(d, c).value_or(d.CurrentMode())); }},
        {"ScanSpotStop",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"ScanSpotStop", BoolText(d.SpotStop())});
         }},
        {"PromptDelay",
         [](XRiteDevice& d, const CommandLine& c) {
             d.PromptDelay(Real(d, c, c.first).value_or(d.PromptDelay()));
         }},
        {"Prompt",
         [](XRiteDevice& d, const CommandLine& c) {
             // Without its block flag and delay a prompt is incomplete: nothing is shown.
             if (c.wordCount < 3) return;
             // No instrument display takes more than a few lines: a longer text is refused whole
             // before anything is copied or escaped, and nothing else of the prompt happens.
             if (TooLong(d, "Prompt", rt::TrimmedView(c.Rest(3)).size(), kMaxPromptBytes)) return;
             if (const std::optional<double> delay = Real(d, c, c.second))
                 d.Prompt(std::string(c.Rest(3)), c.Flag(), *delay);
         }},
        // The width is kept for a prompt's return to a scan mode, which configures the strip with
        // it as a 32-bit float; "ScanConfig" alone configures the strip otherwise.
        {"PatchWidth",
         [](XRiteDevice& d, const CommandLine& c) {
             d.PatchWidth(LibraryReal(d, c, c.first).value_or(d.PatchWidth()));
         }},
        // The patch count is kept for a prompt's return to a scan mode (as the width is).
        {"PatchCount",
         [](XRiteDevice& d, const CommandLine& c) {
             d.ExpectedPatches(LibraryInteger(d, c).value_or(d.ExpectedPatches()));
         }},
        {"AverageCount",
         [](XRiteDevice& d, const CommandLine& c) {
             d.AverageCount(Integer(d, c).value_or(d.AverageCount()));
         }},
        {"AverageScanCount",
         [](XRiteDevice& d, const CommandLine& c) {
             d.AverageScanCount(Integer(d, c).value_or(d.AverageScanCount()));
         }},
        {"GetSwitchPosition",
         [](XRiteDevice& d, const CommandLine&) {
             d.mSwitchPosition = d.GetSwitchPosition();
             d.WriteToMain({"GetSwitchPosition", Number(d.mSwitchPosition)});
         }},
        {"SetSwitchPosition",
         [](XRiteDevice& d, const CommandLine& c) {
             d.DesiredSwitchPosition(Integer(d, c).value_or(d.DesiredSwitchPosition()));
             d.WriteToMain({"SetSwitchPosition", Number(d.DesiredSwitchPosition())});
         }},
        {"ClearDisplay", [](XRiteDevice& d, const CommandLine&) { d.ClearDisplay(); }},
        {"GetCalibrationStatus",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"GetCalibrationStatus", d.GetCalibration()});
         }},
        {"GetCalProgress",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"GetCalProgress", Number(d.GetCalProgress())});
         }},
        {"StartSubstrate",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"StartSubstrate", BoolText(d.StartTaskListPaper())});
         }},
        {"GetCalibrationMode",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"GetCalibrationMode", d.GetCalMode()});
         }},
        {"GetCalibrationSteps",
         [](XRiteDevice& d, const CommandLine&) {
             d.WriteToMain({"GetCalibrationSteps", d.GetCalSteps()});
         }},
        {"Execute",
         [](XRiteDevice& d, const CommandLine& c) {
             // Refused, the command reaches no instrument and has no reply text.
             const std::string_view command = c.Rest(1);
             if (TooLong(d, "Execute", command.size(), kMaxInstrumentCommandBytes) ||
                 HoldsNul(d, c.word, {command})) {
                 d.WriteToMain({"Execute", ""});
                 return;
             }
             d.WriteToMain({"Execute", d.ExecuteCommand(std::string(command))});
         }},
        {"SubstrateScan",
         [](XRiteDevice& d, const CommandLine& c) {
             d.misPaperScan = c.Flag();
             d.WriteToMain({"SubstrateScan", BoolText(d.misPaperScan)});
         }},
        {"DeviceBlocked", [](XRiteDevice& d, const CommandLine& c) { d.isBlocked(c.Flag()); }},
        {"Quit", [](XRiteDevice&, const CommandLine&) { App::Current().QuitApp = true; }},
    };
    return kArms;
}

std::vector<std::string_view> XRiteDevice::CommandWords() {
    std::vector<std::string_view> words;
    for (const CommandArm& arm : CommandArms()) words.push_back(arm.word);
    return words;
}

void XRiteDevice::ProcessCommands(const std::string& line) {
    WriteToMain({"Log received Command", line});
    const CommandLine command(line);
    for (const auto& arm : CommandArms()) {
        if (rt::TextEquals(command.word, arm.word)) {
            arm.run(*this, command);
            return;
        }
    }
    RaiseUnknownCommand(line);
}

void XRiteDevice::ConnectArm(bool flag) {
    // The waits of a successful "Connect" run whatever has arrived meanwhile. A "Connect" among it
    // would run inside this one, with waits of its own, so a main application that sends
    // "Connect" again until a reply comes would nest them one inside the other until the stack
    // gives out. It is not run there: it joins this one and is answered with its result, after
    // it. Once the instrument has been disconnected or lost inside this one, that result no
    // longer holds for a "Connect" sent after it: such ones wait, and after this one's replies a
    // connection of their own runs here, in turn, not nested, which those arriving meanwhile join.
    if (mConnectRunning) {
        ++(mConnectOutdated ? mConnectsWaiting : mConnectsJoined);
        return;
    }
    struct Running {
        XRiteDevice& device;
        explicit Running(XRiteDevice& d) : device(d) { device.mConnectRunning = true; }
        // Also when a follow-up query fails: the joined and waiting ones then share its missing
        // reply.
        ~Running() {
            device.mConnectRunning = false;
            device.mConnectsJoined = 0;
            device.mConnectOutdated = false;
            device.mConnectsWaiting = 0;
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(*this);
    // The connection in hand answers itself and those that joined it; the first waiting one is the
    // next connection, the others join it.
    for (int64_t toAnswer = 1; toAnswer > 0;) {
        mConnectsJoined = toAnswer - 1;
        mConnectOutdated = false;
        mConnectsWaiting = 0;
        const bool connected = ConnectWithQueries(flag);
        // Its own reply, then one for each "Connect" that joined it.
        for (int64_t reply = 0; reply <= mConnectsJoined; ++reply) {
            WriteToMain({"Connect", BoolText(connected)});
            WriteToMain({"Log", "Using autoscan " + std::string(BoolText(UseAutoScan))});
        }
        toAnswer = mConnectsWaiting;
    }
}

bool XRiteDevice::ConnectWithQueries(bool flag) {
    auto& app = App::Current();
    const bool connected = Connect(flag);
    if (connected) {
        RepeatTimer().SetMode(rt::Timer::Mode::Off);
        for (auto query : kConnectQueries) {
            app.ProcessEvents(kConnectQueryEventBudgetMs);
            ProcessCommands(std::string(query));
        }
        app.ProcessEvents(kConnectQueryEventBudgetMs);
        GetSpectralSetNames();
        app.ProcessEvents(kConnectSettleEventBudgetMs);
        RaiseConnectionInit();
    } else {
        // Retried through the dispatcher, as "Connect False", until a connection succeeds.
        RepeatTimer().SetMode(rt::Timer::Mode::Single);
    }
    return connected;
}

void XRiteDevice::NoteInstrumentGone() {
    if (mConnectRunning) mConnectOutdated = true;
}

bool XRiteDevice::StartedWithReport(bool started) {
    if (started) ReportSetNamesAndSwitch();
    return started;
}

void XRiteDevice::ReportSetNamesAndSwitch() {
    GetSpectralSetNames();
    ProcessCommands("GetSwitchPosition");
}

}  // namespace exact
