// The command words of the main application: one line in, the operation it names, its reply.

#include <optional>
#include <string>
#include <vector>

#include "common/SenvolaSerialHelperCommands.h"
#include "i1io_helper/App.h"
#include "i1io_helper/i1IODevice.h"
#include "runtime/Text.h"

namespace {

std::string BoolText(bool value) { return value ? "True" : "False"; }

bool B(const std::string& argument) { return SenvolaSerialHelperCommands::CBool(argument); }
int64_t I(const std::string& argument) { return rt::TextToInt64(argument); }
double F(const std::string& argument) { return rt::TextToDouble(argument); }

}  // namespace

void i1IODevice::ProcessCommand(std::string line) {
    // Cut at single blanks only as far as a command reads: its word and two arguments. The line
    // becomes the first argument in place, as that can be a whole patch list.
    constexpr size_t npos = std::string::npos;
    const size_t wordEnd = line.find(' ');
    const std::string word = line.substr(0, wordEnd);
    CommandArguments arguments;
    if (wordEnd != npos) {
        const size_t firstEnd = line.find(' ', wordEnd + 1);
        if (firstEnd != npos) {
            const size_t secondEnd = line.find(' ', firstEnd + 1);
            arguments.second = line.substr(firstEnd + 1, secondEnd == npos ? npos : secondEnd - firstEnd - 1);
            line.resize(firstEnd);
        }
        line.erase(0, wordEnd + 1);
        arguments.first = std::move(line);
    }
    // Timers, device events and further socket lines get their turn before every command.
    rt::EventLoop::Main().ProcessEvents(10);
    for (const CommandRow& row : CommandTable()) {
        if (rt::TextEquals(word, row.word)) {
            row.run(*this, arguments);
            return;
        }
    }
}

void i1IODevice::Quit() {
    if (HandleIsSet()) {
        Close();
        ResetLibrary();
    }
    App::Instance().QuitApp = true;
    Close();
}

const std::vector<i1IODevice::CommandRow>& i1IODevice::CommandTable() {
    using D = i1IODevice;
    using A = CommandArguments;
    static const std::vector<CommandRow> table = {
        {"Connect",
         [](D& d, const A& a) {
             if (d.Connect(static_cast<uint64_t>(I(a.first)))) {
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
        {"Rows", [](D& d, const A& a) { d.Rows(I(a.first)); }},
        {"Columns", [](D& d, const A& a) { d.Columns(I(a.first)); }},
        {"PatchWidth",
         [](D& d, const A& a) {
             d.PatchWidth(F(a.first));
             d.WritetoLog("PatchWidth set to " + rt::DoubleToText(d.PatchWidth()));
         }},
        {"PatchHeight",
         [](D& d, const A& a) {
             d.PatchHeight(F(a.first));
             d.WritetoLog("PatchHeight set to " + rt::DoubleToText(d.PatchHeight()));
         }},
        {"PatchGap", [](D& d, const A& a) { d.PatchGap(F(a.first)); }},
        {"RequiresM0", [](D& d, const A& a) { d.mRequiresM0 = B(a.first); }},
        {"RequiresM1", [](D& d, const A& a) { d.mRequiresM1 = B(a.first); }},
        {"RequiresM2", [](D& d, const A& a) { d.mRequiresM2 = B(a.first); }},
        {"TopLeft",
         [](D& d, const A& a) {
             d.mtopLeftPoint = MakePointXY(F(a.first), F(a.second));
             d.WritetoLog("Top left point set to " + a.first + "/" + a.second);
         }},
        {"BottomLeft",
         [](D& d, const A& a) {
             d.mbottomLeftPoint = MakePointXY(F(a.first), F(a.second));
             d.WritetoLog("Bottom left point set to " + a.first + "/" + a.second);
         }},
        {"BottomRight",
         [](D& d, const A& a) {
             d.mbottomRightPoint = MakePointXY(F(a.first), F(a.second));
             d.WritetoLog("Bottom right point set to " + a.first + "/" + a.second);
         }},
        {"PatchCount", [](D& d, const A& a) { d.PatchCount(I(a.first)); }},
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
             if (d.SetPosition(MakePointXY(F(a.first), F(a.second)))) {
                 d.WriteToSocket({"Position", a.first, a.second});
             } else {
                 d.WriteToSocket({"Position", "-1000.0", "-1000.0"});
             }
         }},
        {"EnableFoil", [](D& d, const A& a) { d.EnableElectrostaticFoil(nullptr, B(a.first)); }},
        {"RememberPositions", [](D& d, const A& a) { d.RememberPositions(B(a.first)); }},
        // The stored flag only: the property's setter would also announce the cancel.
        {"CancelScan", [](D& d, const A& a) { d.mCancelScan = B(a.first); }},
        {"GetPosition", [](D& d, const A&) { d.SendPosition(d.GetPosition()); }},
        {"Flash", [](D& d, const A&) { d.FlashAccept(); }},
        {"Bump",
         [](D& d, const A& a) {
             d.Bump(I(a.first));
             d.SendPosition(d.GetPosition());
         }},
        {"UseVisor", [](D& d, const A& a) { d.UseVisorCoordinates(nullptr, B(a.first)); }},
        {"MoveSpeed", [](D& d, const A& a) { d.MoveSpeed(nullptr, I(a.first)); }},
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
        {"AverageCount", [](D& d, const A& a) { d.ScanAverageSpot(I(a.first)); }},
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
