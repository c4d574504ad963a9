// The command words of the main application: one line in, the operation it names, its reply.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/SenvolaSerialHelperCommands.h"
#include "i1io_helper/App.h"
#include "i1io_helper/i1IODevice.h"
#include "runtime/Pieces.h"
#include "runtime/StdIO.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

bool B(const std::string& argument) { return SenvolaSerialHelperCommands::CBool(argument); }
// Numbers beyond their type are out of range, never 0 (nullopt); text that is no number is 0.
std::optional<int64_t> I(const std::string& argument) { return rt::TextToInt64(argument); }
std::optional<double> F(const std::string& argument) { return rt::TextToDouble(argument); }

// A coordinate beyond the double range lies beyond the table as much as one beyond the float
// range does: MakePointXY makes either the invalid one.
double Coordinate(const std::string& argument) {
    return F(argument).value_or(std::numeric_limits<double>::infinity());
}

// A chart size beyond 64 bits is held as the largest one, beyond the table's range as any size
// beyond 32 bits is, so the chart scan refuses it.
int64_t ChartSize(const std::string& argument) {
    return I(argument).value_or(std::numeric_limits<int64_t>::max());
}

}  // namespace

void i1IODevice::ProcessCommand(std::string line) {
    // An empty line runs no command, so it does not wait its turn either: the lines behind a
    // flood of them are reached at once, not 10 ms a line later.
    if (line.empty()) return;
    // Only a command word and two arguments count, cut by the one cutter of peer text as views of
    // the line. The line then becomes the first argument in place, as that can be a whole patch
    // list.
    const rt::CommandWords words(line);
    const CommandRow* command = nullptr;
    for (const CommandRow& row : CommandTable()) {
        if (rt::TextEquals(words.word, row.word)) {
            command = &row;
            break;
        }
    }
    CommandArguments arguments;
    arguments.second = std::string(words.second);
    if (words.hasFirst) {
        const auto firstBegin = static_cast<size_t>(words.first.data() - line.data());
        line.resize(firstBegin + words.first.size());
        line.erase(0, firstBegin);
        arguments.first = std::move(line);
    }
    // Timers, device events and further socket lines get their turn before every command.
    rt::EventLoop::Main().ProcessEvents(10);
    // A termination signal taken meanwhile ends the helper before the command does anything.
    if (rt::TerminationRequested()) return;
    if (command) command->run(*this, arguments);
}

void i1IODevice::Quit() {
    // The helper is ending: what it still sends or prints waits for its reader only so long.
    rt::LimitOutputWait(rt::kWayOutWait);
    if (HandleIsSet()) {
        Close();
        ResetLibrary();
    }
    App::Instance().QuitApp = true;
    Close();
}

std::vector<std::string_view> i1IODevice::CommandWords() {
    std::vector<std::string_view> words;
    for (const CommandRow& row : CommandTable()) words.push_back(row.word);
    return words;
}

const std::vector<i1IODevice::CommandRow>& i1IODevice::CommandTable() {
    using D = i1IODevice;
    using A = CommandArguments;
    // A setting whose number lies beyond its type is refused: nothing is set, the library is not
    // called, and a Log line names the argument as received.
    static constexpr auto SetInRange = [](i1IODevice& d, std::string_view word, std::string_view argument,
                                          const auto& value, auto set) {
        if (value) {
            set(*value);
            return;
        }
        d.WriteToSocket({"Log", word, argument, SenvolaSerialHelperCommands::kOutOfRange});
    };
    static const std::vector<CommandRow> table = {
        {"Connect",
         [](D& d, const A& a) {
             // An index beyond 64 bits lies beyond the device list, as a negative one does; the
             // error names it as given.
             if (d.Connect(static_cast<uint64_t>(I(a.first).value_or(-1)), a.first)) {
                 d.WriteToSocket({"Connect", "True"});
             } else {
                 App::Instance().QuitWithFailure();
             }
         }},
        {"Firmware",
         [](D& d, const A&) {
             d.WriteToSocket({"Firmware", d.FirmwareVersion()});
         }},
        {"SerialNumber",
         [](D& d, const A&) {
             d.WriteToSocket({"SerialNumber", d.SerialNumber()});
         }},
        {"APIVersion",
         [](D& d, const A&) {
             d.WriteToSocket({"APIVersion", d.SDKVersion()});
         }},
        {"DeviceCount",
         [](D& d, const A&) {
             d.WriteToSocket({"DeviceCount", std::to_string(d.DeviceCount())});
         }},
        {"Rows", [](D& d, const A& a) { d.Rows(ChartSize(a.first), a.first); }},
        {"Columns", [](D& d, const A& a) { d.Columns(ChartSize(a.first), a.first); }},
        {"PatchWidth",
         [](D& d, const A& a) {
             SetInRange(d, "PatchWidth", a.first, F(a.first), [&d](double width) {
                 d.PatchWidth(width);
                 d.WritetoLog("PatchWidth set to " + rt::DoubleToText(d.PatchWidth()));
             });
         }},
        {"PatchHeight",
         [](D& d, const A& a) {
             SetInRange(d, "PatchHeight", a.first, F(a.first), [&d](double height) {
                 d.PatchHeight(height);
                 d.WritetoLog("PatchHeight set to " + rt::DoubleToText(d.PatchHeight()));
             });
         }},
        {"PatchGap",
         [](D& d, const A& a) {
             SetInRange(d, "PatchGap", a.first, F(a.first), [&d](double gap) { d.PatchGap(gap); });
         }},
        {"RequiresM0", [](D& d, const A& a) { d.mRequiresM0 = B(a.first); }},
        {"RequiresM1", [](D& d, const A& a) { d.mRequiresM1 = B(a.first); }},
        {"RequiresM2", [](D& d, const A& a) { d.mRequiresM2 = B(a.first); }},
        {"TopLeft",
         [](D& d, const A& a) {
             d.mtopLeftPoint = MakePointXY(Coordinate(a.first), Coordinate(a.second));
             d.WritetoLog("Top left point set to " + a.first + "/" + a.second);
         }},
        {"BottomLeft",
         [](D& d, const A& a) {
             d.mbottomLeftPoint = MakePointXY(Coordinate(a.first), Coordinate(a.second));
             d.WritetoLog("Bottom left point set to " + a.first + "/" + a.second);
         }},
        {"BottomRight",
         [](D& d, const A& a) {
             d.mbottomRightPoint = MakePointXY(Coordinate(a.first), Coordinate(a.second));
             d.WritetoLog("Bottom right point set to " + a.first + "/" + a.second);
         }},
        {"PatchCount",
         [](D& d, const A& a) {
             SetInRange(d, "PatchCount", a.first, I(a.first), [&d](int64_t count) { d.PatchCount(count); });
         }},
        {"SupportedModes",
         [](D& d, const A&) {
             d.WriteToSocket({"SupportedModes", rt::Join(d.SupportedModes(), ";")});
         }},
        {"IlluminationModes",
         [](D& d, const A&) {
             d.WriteToSocket({"IlluminationModes", rt::Join(d.IlluminationModes(), ";")});
         }},
        {"ClearPositions", [](D& d, const A&) { d.clearPositions(true); }},
        {"MoveToHomePosition",
         [](D& d, const A&) {
             d.WriteToSocket({"MoveToHomePosition", BoolText(d.MoveToHomePosition())});
         }},
        {"HoldPosition", [](D& d, const A& a) { d.HoldPosition(nullptr, B(a.first)); }},
        {"Position",
         [](D& d, const A& a) {
             // The reply repeats the arguments as they were received, not the converted numbers.
             if (d.SetPosition(MakePointXY(Coordinate(a.first), Coordinate(a.second)))) {
                 d.WriteToSocket({"Position", a.first, a.second});
             } else {
                 d.WriteToSocket({"Position", "-1000.0", "-1000.0"});
             }
         }},
        {"EnableFoil", [](D& d, const A& a) { d.EnableElectrostaticFoil(nullptr, B(a.first)); }},
        {"RememberPositions", [](D& d, const A& a) { d.RememberPositions(B(a.first)); }},
        // The stored flag only: the property's setter would also announce the cancel.
        {"CancelScan", [](D& d, const A& a) { d.mScan.cancel = B(a.first); }},
        {"GetPosition", [](D& d, const A&) { d.SendPosition(d.GetPosition()); }},
        {"Flash", [](D& d, const A&) { d.FlashAccept(); }},
        {"Bump",
         [](D& d, const A& a) {
             // A direction beyond 64 bits is none of the four: the head stays.
             d.Bump(I(a.first).value_or(-1));
             d.SendPosition(d.GetPosition());
         }},
        {"UseVisor", [](D& d, const A& a) { d.UseVisorCoordinates(nullptr, B(a.first)); }},
        {"MoveSpeed",
         [](D& d, const A& a) {
             SetInRange(d, "MoveSpeed", a.first, I(a.first),
                        [&d](int64_t speed) { d.MoveSpeed(nullptr, speed); });
         }},
        {"AutoCalibrate", [](D& d, const A& a) { d.AutoCalibrate(B(a.first)); }},
        {"Quit", [](D& d, const A&) { d.Quit(); }},
        {"Ack", [](D& d, const A&) { d.WriteToSocket({"Ack"}); }},
        {"ContinueScan", [](D& d, const A&) { d.mContinueScan = true; }},
        // Calibration and measurements.
        {"Calibrate",
         [](D& d, const A& a) {
             d.WriteToSocket({"Calibrate", BoolText(d.calibrate(B(a.first)))});
         }},
        {"ScanChart", [](D& d, const A& a) { d.ScanChart(B(a.first)); }},
        {"ScanRZT",
         [](D& d, const A& a) {
             // Text that is not Base64 is no patch list, not an empty one.
             if (std::optional<std::string> patches = rt::Base64Decode(a.first)) {
                 std::string().swap(a.first);  // a long list is held once, as decoded text
                 d.ScanRZT(*patches);
             } else {
                 d.ScanPatchList(a.first, "the argument is not valid Base64");
             }
         }},
        {"ScanSpot",
         [](D& d, const A&) {
             d.WriteToSocket({"ScanSpot", BoolText(d.TriggerMeasurement())});
         }},
        {"AvailableResultIndexKeys",
         [](D& d, const A&) {
             d.WriteToSocket({"AvailableResultIndexKeys", rt::Join(d.AvailableResultIndexKeys(), ";")});
         }},
        {"ScanStart",
         [](D& d, const A& a) {
             d.WriteToSocket({"ScanStart", BoolText(d.StartScanMode(a.first))});
         }},
        {"AverageCount",
         [](D& d, const A& a) {
             SetInRange(d, "AverageCount", a.first, I(a.first),
                        [&d](int64_t count) { d.ScanAverageSpot(count); });
         }},
        {"SetupSpot",
         [](D& d, const A& a) {
             d.WriteToSocket({"SetupSpot", BoolText(d.SetupSpotScan(B(a.first)))});
         }},
        {"SetLED",
         [](D& d, const A& a) {
             d.WriteToSocket({"SetLED", BoolText(d.SetLED(a.first))});
         }},
        {"StartSpotScan",
         [](D& d, const A&) {
             d.WriteToSocket({"StartSpotScan", BoolText(d.SpotMeasure())});
         }},
    };
    return table;
}

}  // namespace i1io
