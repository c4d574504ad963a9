/*
 * Shared helpers for measurement tests that run against the simulated instrument. QuickTable
 * builds a one-device scenario with every simulated delay set to zero, so measurements finish at
 * once. The start, connect and quit helpers wrap the session, and Prepare and Quietly send batches
 * of commands. Cut, Payload and PayloadJSON reduce the helper's messages to forms that are easy to
 * compare. OptionWrites reads I1_SetOption calls back from the simulator's journal.
 */
#include "tests/i1io/MeasurementSession.h"

#include <gtest/gtest.h>

namespace i1io_e2e {

std::string QuickTable(const std::string& device, const std::string& rest) {
    std::string members = device;
    // The default calibration is added only when the device text holds no quoted "calibration"
    // key. With an empty device the result is {"devices": [{"calibration": {"timeLeft": "1800"}}],
    // "delays": {...}}, and `rest` is appended after a comma.
    if (members.find("\"calibration\"") == std::string::npos) {
        members =
            R"("calibration": {"timeLeft": "1800"})" + std::string(members.empty() ? "" : ", ") + members;
    }
    std::string scenario = R"({"devices": [{)" + members;
    scenario += R"(}], "delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 0})";
    if (!rest.empty()) scenario += ", " + rest;
    return scenario + "}";
}

void StartAndConnect(HelperSession& session, const std::string& scenario, const std::string& binary) {
    session.StartConnected(scenario, binary);
    ASSERT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
}

// Without `connect` the helper is in table mode but no "Connect" has been sent.
void StartSession(HelperSession& session, const std::string& scenario, bool connect) {
    if (connect) {
        StartAndConnect(session, scenario);
    } else {
        session.StartConnected(scenario);
    }
}

void QuitSession(HelperSession& session) {
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
}

void Prepare(HelperSession& session, const std::vector<std::string>& commands) {
    // Answers are discarded here, unlike Quietly, which fails unless each command's answer list is
    // empty.
    for (const std::string& command : commands) session.Command(command);
}

void Quietly(HelperSession& session, const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        EXPECT_EQ(session.Command(command), std::vector<std::string>{}) << command;
    }
}

std::vector<std::string> Cut(const std::vector<std::string>& messages) {
    std::vector<std::string> cut;
    for (const std::string& message : messages) {
        std::string line = message;
        // Both prefixes are 8 bytes long, so index 8 is the first byte after the blank. "RowData
        // 12 1 2" becomes "RowData 12", while "RowData x 1" or "RowData 12" with nothing after it
        // becomes "RowData".
        if (line.rfind("RowData ", 0) == 0 || line.rfind("RZTData ", 0) == 0) {
            const size_t second = line.find(' ', 8);
            const bool numbered = second != std::string::npos &&
                                  line.find_first_not_of("0123456789", 8) == second && second > 8;
            line = numbered ? line.substr(0, second) : line.substr(0, 7);
        } else if (line.rfind("SpotData ", 0) == 0) {
            line = "SpotData";
        }
        cut.push_back(line);
    }
    return cut;
}

std::string Payload(const std::vector<std::string>& messages, const std::string& prefix) {
    for (const std::string& message : messages) {
        // Only the first matching message counts. An empty string means there was no match, or the
        // payload itself was empty.
        if (message.rfind(prefix + " ", 0) == 0) return message.substr(prefix.size() + 1);
    }
    return {};
}

nlohmann::ordered_json PayloadJSON(const std::vector<std::string>& messages, const std::string& prefix) {
    const std::string payload = Payload(messages, prefix);
    EXPECT_FALSE(payload.empty()) << "no " << prefix;
    // Parsing is called without exceptions, so bad or empty text yields a discarded JSON value
    // instead of throwing.
    return nlohmann::ordered_json::parse(payload, nullptr, false);
}

std::vector<std::string> OptionWrites(const HelperSession& session, const std::string& key) {
    const std::string start = "I1_SetOption device=0 key=\"" + key + "\" value=\"";
    std::vector<std::string> values;
    for (const std::string& line : session.JournalOf("I1_SetOption")) {
        // The value is the text between the opening quote in `start` and the next double quote.
        if (line.rfind(start, 0) == 0)
            values.push_back(line.substr(start.size(), line.find('"', start.size()) - start.size()));
    }
    return values;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The given completion message, followed by the three messages that clearing the remembered
// positions produces.
std::vector<std::string> ChartFinish(const std::string& complete) {
    return {complete, "Log Clearing remembered positions", "ClearPositions",
            "Log Helper app Clearing Positions"};
}

}  // namespace i1io_e2e
