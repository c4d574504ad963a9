/*
 * Answers the one command word the dispatcher's table lacks and hooks the device object's events:
 * an unknown line falls through to ProcessCommandsExact, and each new connection sends
 * "IsM0M1Compliant" through ProcessCommands, so the main application gets the answer.
 */
#include "exact_helper/eXactDevice.h"

#include "exact_helper/CommandLine.h"
#include "exact_helper/EXactLibrary.h"
#include "runtime/Text.h"

namespace exact {

namespace {

constexpr std::string_view kIsM0M1Compliant = "IsM0M1Compliant";

}  // namespace

void eXactDevice::ProcessCommandsExact(const std::string& line) {
    const CommandLine command(line);
    if (rt::TextEquals(command.word, kIsM0M1Compliant)) {
        WriteToMain({"IsM0M1Compliant", BoolText(IsM0M1Compliant())});
        return;
    }
    // Any other word goes to the main application as a log line holding the whole line.
    WriteToMain({"Log eXact helper unknown command", line});
}

std::vector<std::string_view> eXactDevice::ExactCommandWords() { return {kIsM0M1Compliant}; }

bool eXactDevice::IsM0M1Compliant() {
    // Below interface version 1.2 the instrument is not asked, and the stored answer (false until
    // one is read) comes back.
    if (InterfaceVersion() >= kCurrentInterfaceVersion) {
        mIsM0M1Compliant = rt::TextEquals(ExecuteCommand("IsM0M1Compliant"), "1");
    }
    return mIsM0M1Compliant;
}

bool eXactDevice::ScanIsSupported() { return EXACT_CALL(ScanIsSupported); }

void eXactDevice::Event_UnknownCommand(const std::string& line) { ProcessCommandsExact(line); }

void eXactDevice::Event_ConnectionInit() { ProcessCommands("IsM0M1Compliant"); }

void eXactDevice::Event_DeviceConnect(bool connected) {
    if (DeviceConnect) DeviceConnect(connected);
}

}  // namespace exact
