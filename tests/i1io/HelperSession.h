#pragma once
// One run of the real helper program against the simulated instrument libraries, with the main
// application's side of its socket played by a host link.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/hostlink/HostLink.h"

namespace i1io_e2e {

using namespace std::chrono_literals;

std::string ReleaseBinary();
std::string DevelopmentBinary();

class HelperSession {
  public:
    // listen false: nobody is there when the helper connects.
    explicit HelperSession(bool listen = true);

    // Starts the helper with a scenario (JSON text; empty: the simulator's default instrument).
    hostlink::ChildProcess& Start(const std::vector<std::string>& args = {"Tryi1IO"},
                                  const std::string& scenario = {},
                                  const std::string& binary = ReleaseBinary());
    // Starts in table mode and waits for "SocketConnected", which must be the first message.
    void StartConnected(const std::string& scenario = {}, const std::string& binary = ReleaseBinary());

    // Sends the command and "Ack" in one packet and returns the messages that came before the
    // "Ack", which the helper answers only once the command is over.
    std::vector<std::string> Command(const std::string& command);
    // The messages up to the next "Ack", without it.
    std::vector<std::string> UntilAck();
    // Sends the command and returns the messages up to and including the first with `prefix`.
    std::vector<std::string> CommandUntil(const std::string& command, const std::string& prefix);

    // Exit status; a helper still running after the timeout is killed and the test fails.
    std::optional<int> Exit(std::chrono::milliseconds timeout = 5s);

    std::vector<std::string> Stdout();
    std::vector<std::string> Journal() const;
    // Journal lines of one library function (the line starts with its name and a blank).
    std::vector<std::string> JournalOf(const std::string& function) const;
    // Waits until the journal holds at least `count` lines of `function`; false on timeout.
    bool WaitForJournalOf(const std::string& function, size_t count,
                          std::chrono::milliseconds timeout = 10s) const;
    std::vector<std::pair<int, std::string>> Syslog() const;

    hostlink::Host host;
    // Further environment of the helper started next (SENVOLA_SDK_DIR, say).
    std::map<std::string, std::string> env;
    std::string journalPath;
    std::string syslogPath;
};

// Index of the first element equal to `line` at or after `from`; npos when there is none.
size_t Find(const std::vector<std::string>& lines, const std::string& line, size_t from = 0);
// True when `expected` appear in `lines` in this order (others may come between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

}  // namespace i1io_e2e
