// The tables "Vendor functions missing" of docs/protocol.md against the real helpers: each row is
// run with a simulated library that lacks its function, the row's commands are sent, and what the
// helper sends on its socket and its exit status must be the row's. The tables must also name
// every function of the vendor interfaces, the only ones a helper can call, so that neither the
// tables nor the interfaces can drift unseen.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/Text.h"
#include "tests/i1io/MeasurementSession.h"
#include "tests/support/E2E.h"
#include "tests/support/SourceFile.h"
#include "tools/hostlink/HostLink.h"
#include "vendor/exact/EXactApi.h"
#include "vendor/i1/I1Api.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Long enough for a pass of the eXact helper's main loop without an instrument under sanitizers.
constexpr auto kTimeout = 20s;
const std::string kServesOn = "serves on";

// One row: the function the library lacks, the commands sent one after the other (the last one
// meets the function; the ones before it only prepare), the messages that the last one and what
// follows it bring, and how the helper ends: by itself with the exit status given, or it serves
// on ("serves on"), and "Quit" then ends it with 0 or with the status given ("serves on, then 1
// at "Quit""). A function that no command calls has "—" there, and nothing to run.
struct Row {
    std::string function;
    Lines commands;
    Lines messages;
    std::string exit;

    bool Called() const { return exit != "—"; }
    bool ServesOn() const { return exit.rfind(kServesOn, 0) == 0; }
    int Status() const {
        const size_t digit = exit.find_first_of("0123456789");
        return digit == std::string::npos ? 0 : std::stoi(exit.substr(digit));
    }
};

std::vector<std::string> Quoted(const std::string& cell, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(cell.begin(), cell.end(), pattern), last; it != last; ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

// The rows of the table under "### Vendor functions missing" in the section "## <helper>".
std::vector<Row> Table(const std::string& helper) {
    std::istringstream lines(e2e::SourceFile("docs/protocol.md"));
    const std::regex row(R"re(^\| `(\w+)` \| ([^|]*) \| ([^|]*) \| ([^|]*) \|$)re");
    std::vector<Row> rows;
    bool inHelper = false;
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("## ", 0) == 0) inHelper = line == "## " + helper;
        if (line.rfind("### ", 0) == 0) inTable = line == "### Vendor functions missing";
        std::smatch match;
        if (!inHelper || !inTable || !std::regex_match(line, match, row)) continue;
        rows.push_back({match[1].str(), Quoted(match[2].str(), std::regex("`([^`]+)`")),
                        Quoted(match[3].str(), std::regex("\"([^\"]*)\"")), rt::Trim(match[4].str())});
    }
    EXPECT_FALSE(rows.empty()) << "no table of missing functions for " << helper;
    return rows;
}

// The functions of each vendor interface, by the lists its header declares them from.
#define FUNCTION_NAME(result, name, parameters, arguments) #name,
#define I1_FUNCTION_NAME(result, name, parameters, arguments) "I1_" #name,
const std::set<std::string> kEXactFunctions = {EXACT_FUNCTIONS(FUNCTION_NAME)};
const std::set<std::string> kI1Functions = {I1_PRO_FUNCTIONS(I1_FUNCTION_NAME)
                                                I1_IO_FUNCTIONS(I1_FUNCTION_NAME)};
#undef FUNCTION_NAME
#undef I1_FUNCTION_NAME

std::set<std::string> Tabled(const std::vector<Row>& rows) {
    std::set<std::string> functions;
    for (const Row& row : rows) functions.insert(row.function);
    return functions;
}

// What one run showed: the messages after the last command was sent (or all of them, when the row
// has no command), and the exit status.
struct Seen {
    Lines messages;
    std::optional<int> exit;
    std::string output;  // standard output and standard error
    std::string failure;
};

// Drives the helper of one row. The helper-specific parts: how a command is known to be over
// (the marker and its answer) and which messages are left out (the eXact helper's echo lines).
struct Dialect {
    hostlink::Framing framing;
    std::string socketFileName;
    std::string program;
    std::vector<std::string> args;
    std::string scenario;
    std::string marker;
    std::string markerAnswer;
    std::string echo;  // messages starting so are left out; empty: none
    // The eXact helper runs a command that arrives while "Connect" waits between its queries
    // inside the "Connect", so a marker proves nothing there: a preparing "Connect" is over with
    // its last message.
    std::map<std::string, std::string> lastMessageOf;
    // Empty for a helper without a status poll; else the start of the error line on standard
    // output that shows the missing function met, after which the helper's poll is followed for
    // a few passes (each journals "IsConnected") before it must still serve.
    std::string errorLine;
};

Lines Drain(hostlink::Host& host) {
    Lines messages;
    while (auto message = host.NextMessage(kTimeout)) messages.push_back(*message);
    return messages;
}

// Sends markers until one is answered with nothing before it but echo lines: then all that the
// commands sent so far have set going is over. Gives what came meanwhile; nullopt when the
// helper ended first.
std::optional<Lines> Settle(hostlink::Host& host, const Dialect& dialect) {
    Lines all;
    for (int round = 0; round < 20; ++round) {
        host.Send(dialect.marker);
        const auto messages = host.MessagesUntil(dialect.markerAnswer, kTimeout);
        if (!messages) return std::nullopt;
        const bool quiet = std::all_of(messages->begin(), messages->end() - 1, [&](const std::string& m) {
            return !dialect.echo.empty() && m.rfind(dialect.echo, 0) == 0;
        });
        all.insert(all.end(), messages->begin(), messages->end());
        if (quiet) return all;
    }
    return all;
}

Seen Run(const Dialect& dialect, const std::string& libraryFolder, const Row& row) {
    Seen seen;
    try {
        hostlink::Host host(dialect.framing, dialect.socketFileName);
        const std::string journal = host.Folder() + "/journal.txt";
        auto& helper = host.StartHelper(
            dialect.program, dialect.args,
            {{"SENVOLA_SDK_DIR", libraryFolder},
             {"SENVOLA_SIM_JOURNAL", journal},
             {"SENVOLA_SIM_SCENARIO", e2e::WriteTempFile(host.Folder(), "scenario.json", dialect.scenario)}});
        const auto collect = [&](const Lines& messages) {
            for (const std::string& message : messages) {
                const bool left = (!dialect.echo.empty() && message.rfind(dialect.echo, 0) == 0) ||
                                  message == dialect.markerAnswer || message == "SocketConnected";
                if (!left) seen.messages.push_back(message);
            }
        };
        const auto finish = [&] {
            seen.exit = helper.WaitForExit(kTimeout);
            seen.output = helper.Stdout() + helper.Stderr();
            return seen;
        };
        if (row.commands.empty()) {
            // The helper ends on its own, possibly before it connects.
            seen.exit = helper.WaitForExit(kTimeout);
            if (host.WaitForConnection(100ms)) collect(Drain(host));
            return finish();
        }
        if (host.NextMessage(kTimeout) != "SocketConnected") {
            seen.failure = "no \"SocketConnected\"";
            return finish();
        }
        const std::string error = dialect.errorLine + row.function + " not found in ";
        // A preparing command with a last message is over with it, or with the missing function met.
        const auto over = [&](const std::string& last) {
            for (const auto deadline = std::chrono::steady_clock::now() + kTimeout;
                 std::chrono::steady_clock::now() < deadline;) {
                const auto message = host.NextMessage(100ms);
                if (message && message->rfind(last, 0) == 0) return true;
                if (host.ConnectionEnded()) return false;
                if (helper.WaitForStdoutLine(error, 0ms, true)) return true;
            }
            return false;
        };
        // The status poll's own answer to what was sent comes within a few of its passes, each
        // of which journals "IsConnected".
        const auto followPoll = [&] {
            if (dialect.errorLine.empty()) return;
            const size_t from = e2e::ReadLines(journal).size();
            e2e::WaitForLines(
                journal,
                [&](const Lines& lines) {
                    return std::count(lines.begin() + std::min(from, lines.size()), lines.end(),
                                      "IsConnected") >= 3;
                },
                kTimeout);
        };
        for (size_t i = 0; i + 1 < row.commands.size(); ++i) {
            host.Send(row.commands[i]);
            const auto last = dialect.lastMessageOf.find(row.commands[i]);
            if ((last != dialect.lastMessageOf.end() && !over(last->second)) || !Settle(host, dialect)) {
                seen.failure = "ended in the command " + row.commands[i];
                return finish();
            }
            followPoll();
            if (!Settle(host, dialect)) {
                seen.failure = "ended after the command " + row.commands[i];
                return finish();
            }
        }
        host.Send(row.commands.back());
        if (!row.ServesOn()) {
            collect(Drain(host));
            return finish();
        }
        if (!dialect.errorLine.empty() && !helper.WaitForStdoutLine(error, kTimeout, true)) {
            seen.failure = "no line " + error;
        }
        followPoll();
        const auto settled = Settle(host, dialect);
        if (!settled) seen.failure = "no answer to " + dialect.marker;
        collect(settled.value_or(Lines{}));
        host.Send("Quit");
        Drain(host);
        return finish();
    } catch (const std::exception& error) {
        seen.failure = error.what();
        return seen;
    }
}

// Runs every row, a few helpers at a time, and compares each with what it showed.
void Prove(const Dialect& dialect, std::vector<Row> rows,
           const std::function<std::string(const std::string&)>& folderWithout) {
    std::erase_if(rows, [](const Row& row) { return !row.Called(); });
    constexpr size_t kAtOnce = 6;
    std::vector<Seen> seen(rows.size());
    for (size_t from = 0; from < rows.size(); from += kAtOnce) {
        std::vector<std::future<Seen>> runs;
        for (size_t i = from; i < std::min(rows.size(), from + kAtOnce); ++i) {
            runs.push_back(std::async(std::launch::async, [&, i] {
                return Run(dialect, folderWithout(rows[i].function), rows[i]);
            }));
        }
        for (size_t i = 0; i < runs.size(); ++i) seen[from + i] = runs[i].get();
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::string commands;
        for (const std::string& command : row.commands) commands += " \"" + command + "\"";
        SCOPED_TRACE("without " + row.function + ", sending" + (commands.empty() ? " nothing" : commands));
        // The library's path, which differs by build folder, stands as "<library>".
        const std::regex library(
            std::regex_replace(folderWithout(row.function), std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&") +
            R"(/[\w/]+\.so)");
        for (std::string& message : seen[i].messages)
            message = std::regex_replace(message, library, "<library>");
        EXPECT_EQ(seen[i].failure, "");
        std::string shown;
        for (const std::string& m : seen[i].messages) shown += (shown.empty() ? "\"" : ", \"") + m + "\"";
        EXPECT_EQ(seen[i].messages, row.messages)
            << "the cell as the helper shows it: " << (shown.empty() ? "nothing" : shown);
        EXPECT_EQ(seen[i].exit, std::optional<int>(row.Status()));
        EXPECT_NE(seen[i].output.find(row.function + " not found in"), std::string::npos) << seen[i].output;
    }
}

TEST(MissingFunctions, EXactTableNamesEveryFunctionOfTheLibrary) {
    EXPECT_EQ(Tabled(Table("SenvolaEXactHelper")), kEXactFunctions);
}

TEST(MissingFunctions, I1ioTableNamesEveryFunctionOfTheLibraries) {
    EXPECT_EQ(Tabled(Table("Senvolai1IOHelper")), kI1Functions);
}

TEST(MissingFunctions, EXactHelperShowsEachRow) {
    const Dialect dialect{
        hostlink::Framing::Terminator,
        "com.senvola.VXeXactIPC",
        std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper",
        {},
        R"({"failures": [{"function": "CalibrateStep", "arg": "Black", "code": 8, "text": "Tile dirty"}],
                              "actions": [{"after": "Execute", "arg": "Menu Go SpotOpen", "do": "measure"}],
                              "scan": {"count": 3, "sequence": [{"status": 1, "polls": 1}, {"status": 3}]}})",
        "Marker",
        "Log eXact helper unknown command Marker",
        "Log received Command ",
        {{"Connect", "Log Using autoscan"}},
        "DeviceError 4 Function "};
    Prove(dialect, Table("SenvolaEXactHelper"), [](const std::string& function) {
        return std::string(EXACT_WITHOUT_FUNCTION_DIR) + "/" + function;
    });
}

TEST(MissingFunctions, I1ioHelperShowsEachRow) {
    const Dialect dialect{hostlink::Framing::Line,
                          "SenvolaI1IO",
                          i1io_e2e::ReleaseBinary(),
                          {"Tryi1IO"},
                          i1io_e2e::QuickTable(),
                          "Ack",
                          "Ack",
                          "",
                          {},
                          ""};
    Prove(dialect, Table("Senvolai1IOHelper"), [](const std::string& function) {
        const std::string folder = std::string(I1_WITHOUT_FUNCTION_DIR) + "/";
        return fs::exists(folder + function) ? folder + function : folder + "instrument_without_" + function;
    });
}

}  // namespace
