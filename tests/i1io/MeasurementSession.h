#pragma once
// What the measurement tests share: scenarios of a quick simulated table, a connected session,
// and message lists with their long payloads cut off so whole sequences can be compared.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/Text.h"
#include "tests/i1io/HelperSession.h"

namespace i1io_e2e {

// The command that scans the patch list given as its JSON text.
inline std::string ScanRZT(const std::string& patches) { return "ScanRZT " + rt::Base64Encode(patches); }

// One table device, calibrated unless the device members give a "calibration", with every wait of the
// simulator at zero. `device` and `rest` are further members (JSON text without braces) of the
// device and of the scenario.
std::string QuickTable(const std::string& device = {}, const std::string& rest = {});

// Starts the helper on the scenario and connects the device.
void StartAndConnect(HelperSession& session, const std::string& scenario,
                     const std::string& binary = ReleaseBinary());
// The same, or only started when connect is false.
void StartSession(HelperSession& session, const std::string& scenario, bool connect);
// Sends "Quit" and expects the helper to end with status 0.
void QuitSession(HelperSession& session);

// Sends each command with its "Ack"; the messages are not looked at.
void Prepare(HelperSession& session, const std::vector<std::string>& commands);

// Sends each command with its "Ack" and expects no message but the "Ack".
void Quietly(HelperSession& session, const std::vector<std::string>& commands);

// "RowData <n> <json>" becomes "RowData <n>", "SpotData <json>" "SpotData", and the two
// "RZTData" lines "RZTData" and "RZTData <i>".
std::vector<std::string> Cut(const std::vector<std::string>& messages);

// The payload of the first message that starts with prefix + " ", empty when there is none.
std::string Payload(const std::vector<std::string>& messages, const std::string& prefix);
nlohmann::ordered_json PayloadJSON(const std::vector<std::string>& messages, const std::string& prefix);

// Values of the I1_SetOption lines of this key, in journal order.
std::vector<std::string> OptionWrites(const HelperSession& session, const std::string& key);

// The lists one after the other.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts);

// The message lines of the whole finish of a chart scan that forgets its corners.
std::vector<std::string> ChartFinish(const std::string& complete);

}  // namespace i1io_e2e
