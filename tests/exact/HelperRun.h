#pragma once
// One run of the real SenvolaEXactHelper against the simulated eXact library, with the main
// application's side of its socket played by a host.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/E2E.h"
#include "tools/hostlink/HostLink.h"

namespace exacte2e {

using Messages = std::vector<std::string>;
using namespace std::chrono_literals;

// Long enough for a pass of the main loop (about 1 s without an instrument) under sanitizers.
inline constexpr auto kTimeout = 15s;
inline const std::string kSocketFileName = "com.senvola.VXeXactIPC";

#ifdef EXACT_WITHOUT_FUNCTION_DIR
// The folder of a simulated library that lacks `function`, for SENVOLA_SDK_DIR.
inline std::string LibraryWithout(const std::string& function) {
    return std::string(EXACT_WITHOUT_FUNCTION_DIR) + "/" + function;
}
#endif

class HelperRun {
  public:
    struct Options {
        std::string scenario{};  // JSON text; empty: the simulator's default instrument
        std::map<std::string, std::string> env{};
        bool listen = true;
        std::string socketFileName = kSocketFileName;
        std::vector<std::string> args{};
        bool withoutLibrary = false;  // the library folder holds no instrument library
        std::string program{};        // runs the helper (with `args`) in its place when not empty
    };

    HelperRun() : HelperRun(Options{}) {}
    explicit HelperRun(Options options)
        : host(hostlink::Framing::Terminator, options.socketFileName, options.listen),
          journalPath(host.Folder() + "/journal.txt") {
        options.env.try_emplace("SENVOLA_SIM_JOURNAL", journalPath);
        if (options.withoutLibrary) options.env["SENVOLA_SDK_DIR"] = host.Folder();
        if (!options.scenario.empty()) {
            options.env.try_emplace("SENVOLA_SIM_SCENARIO",
                                    e2e::WriteTempFile(host.Folder(), "scenario.json", options.scenario));
        }
        host.StartHelper(
            options.program.empty() ? std::string(SENVOLA_BIN_DIR) + "/SenvolaEXactHelper" : options.program,
            options.args, options.env);
        if (options.listen) {
            auto first = host.NextMessage(kTimeout);
            EXPECT_EQ(first, std::optional<std::string>("SocketConnected"));
        }
    }

    // Sends the line and collects every message up to the first one that starts with `last`.
    Messages Command(const std::string& line, const std::string& last) {
        host.Send(line);
        return Until(last);
    }

    Messages Until(const std::string& last) {
        auto messages = host.MessagesUntil(last, kTimeout);
        EXPECT_TRUE(messages.has_value()) << "no message starting with \"" << last << "\"";
        return messages.value_or(Messages{});
    }

    // Sends the line, then a marker line, and gives what the line sent after its own log
    // message: everything before the marker's log message. Messages starting with `unrelated`
    // (reports of the status poll that can fall anywhere) are left out.
    Messages Exchange(const std::string& line, const std::string& unrelated = {}) {
        const std::string marker = "Marker " + std::to_string(++markers_);
        host.Send(line);
        host.Send(marker);
        auto messages = Until("Log eXact helper unknown command " + marker);
        if (!unrelated.empty()) {
            std::erase_if(messages, [&](const std::string& m) { return m.rfind(unrelated, 0) == 0; });
        }
        if (messages.size() < 2) return {};
        messages.resize(messages.size() - 2);
        EXPECT_FALSE(messages.empty());
        if (messages.empty()) return {};
        EXPECT_EQ(messages.front(), "Log received Command " + line);
        messages.erase(messages.begin());
        return messages;
    }

    // "Connect" with the default instrument; gives the messages of the whole arm.
    Messages Connect() { return Command("Connect", "Log Using autoscan"); }

    // The library calls so far, without the connection tests that every pass of the main loop
    // makes and the error-code reads that follow a failed one.
    Messages Journal() const {
        Messages calls;
        for (auto& line : e2e::ReadLines(journalPath)) {
            if (line != "IsConnected" && line != "GetLastErrorCode") calls.push_back(line);
        }
        return calls;
    }

    // Ends the helper with "Quit" and checks the orderly end.
    void Quit() {
        host.Send("Quit");
        ExpectOrderlyEnd(0);
    }

    void ExpectOrderlyEnd(int status) {
        EXPECT_EQ(host.Helper().WaitForExit(kTimeout), std::optional<int>(status)) << host.Helper().Stderr();
        const auto lines = host.Helper().StdoutLines();
        if (status == 0) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "SenvolaEXactHelper Process terminating");
        }
    }

    hostlink::Host host;
    std::string journalPath;

  private:
    int markers_ = 0;
};

}  // namespace exacte2e
