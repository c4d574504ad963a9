// SenvolaHostConsole: plays the main application's side of a helper's socket. It listens on the
// helper's socket file in a temporary folder, starts the helper (or waits for one started
// separately), sends the lines of a script, prints the exchange and ends when the helper ends.
// A termination signal is passed on to the helper, whose own orderly end the console then awaits.
// Usage: see tools/README.md.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "tools/hostlink/HostLink.h"

namespace {

using Clock = std::chrono::steady_clock;
using hostlink::Framing;

constexpr const char* kUsage =
    "usage: SenvolaHostConsole [options] [-- helper [arguments...]]\n"
    "  --framing line|terminator  message framing (default line)\n"
    "  --socket <file name>       socket file name in the folder (default SenvolaI1IO with line framing)\n"
    "  --folder <dir>             folder of the socket (default: a private temporary folder)\n"
    "  --script <file>            command lines from this file (default: standard input)\n"
    "  --timestamps               prefix every printed line with the seconds since start\n"
    "  --helper-output            print the helper's standard output (|) and standard error (!)\n"
    "  --timeout <seconds>        longest wait for the helper to end once the script is done or a\n"
    "                             signal was passed on to it (default 10)\n"
    "  --help                     print this and exit\n";

constexpr double kDefaultWaitSeconds = 10;

struct Options {
    bool help = false;
    Framing framing = Framing::Line;
    std::string socket;
    std::string folder;
    std::string script;
    bool timestamps = false;
    bool helperOutput = false;
    double timeout = kDefaultWaitSeconds;
    std::vector<std::string> helper;  // program and arguments; empty: wait for a helper started separately
};

// A duration in seconds from text: the whole text must be a finite number, not negative.
std::optional<double> ParseSeconds(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            o.helper.assign(argv + i + 1, argv + argc);
            if (o.helper.empty()) return std::nullopt;
            break;
        }
        if (arg == "--help") {
            o.help = true;
            return o;
        }
        if (arg == "--timestamps") {
            o.timestamps = true;
            continue;
        }
        if (arg == "--helper-output") {
            o.helperOutput = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        std::string value = argv[++i];
        if (arg == "--framing" && (value == "line" || value == "terminator")) {
            o.framing = value == "line" ? Framing::Line : Framing::Terminator;
        } else if (arg == "--socket" && !value.empty() && value.find('/') == std::string::npos) {
            o.socket = value;
        } else if (arg == "--folder" && !value.empty()) {
            o.folder = value;
        } else if (arg == "--script") {
            o.script = value;
        } else if (arg == "--timeout" && ParseSeconds(value)) {
            o.timeout = *ParseSeconds(value);
        } else {
            return std::nullopt;
        }
    }
    if (o.socket.empty()) {
        if (o.framing != Framing::Line) return std::nullopt;
        o.socket = "SenvolaI1IO";
    }
    return o;
}

int gSignalPipe[2] = {-1, -1};

// The main loop learns of each signal, and which it was, through the pipe.
void OnSignal(int signal) {
    const char s = static_cast<char>(signal);
    ssize_t ignored = ::write(gSignalPipe[1], &s, 1);
    (void)ignored;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return "a signal";
}

class Console {
  public:
    explicit Console(Options options)
        : o_(std::move(options)), host_(o_.framing, o_.socket, true, o_.folder) {}

    int Run();

  private:
    enum class Wait { None, Connection, Prefix, Sleep };

    void Print(char kind, std::string_view text);
    void Fail(const std::string& text);
    bool LoadScript();
    void ReadStdin();
    void TakeScriptLines();
    void StartLine(const std::string& line);
    bool WaitSatisfied();
    bool HelperEnded();
    bool TakeSignals();
    int Finish();

    Options o_;
    hostlink::Host host_;
    Clock::time_point start_ = Clock::now();
    std::mutex printMutex_;  // helper output is printed from the collecting thread

    std::deque<std::string> lines_;
    bool scriptDone_ = false;  // no more lines will come
    rt::MessageLink lineCutter_{Framing::Line, hostlink::Host::kMaxHelperMessageBytes};

    Wait wait_ = Wait::None;
    Clock::time_point waitDeadline_;
    std::string waitPrefix_;
    size_t waitFrom_ = 0;  // transcript index where the next #wait starts looking
    std::string pendingSend_;
    bool pendingIsSend_ = false;
    bool failed_ = false;
    bool signalled_ = false;  // a signal stopped the script; the run did not go through
};

void Console::Print(char kind, std::string_view text) {
    std::string line;
    if (o_.timestamps) {
        double t = std::chrono::duration<double>(Clock::now() - start_).count();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%9.3f] ", t);
        line = stamp;
    }
    line += kind;
    line += ' ';
    line.append(text);
    line += '\n';
    std::lock_guard lock(printMutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Console::Fail(const std::string& text) {
    std::fprintf(stderr, "SenvolaHostConsole: %s\n", text.c_str());
    failed_ = true;
    lines_.clear();
    scriptDone_ = true;
    wait_ = Wait::None;
}

bool Console::LoadScript() {
    if (o_.script.empty()) return true;
    std::ifstream in(o_.script, std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
    scriptDone_ = true;
    return true;
}

// Called when poll reports standard input readable: one read cannot block then.
void Console::ReadStdin() {
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(0, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        lineCutter_.Receive(std::string_view(buffer, static_cast<size_t>(n)));
        return TakeScriptLines();
    }
    // The last line needs no line feed.
    if (lineCutter_.PartialBytes() > 0) lineCutter_.Receive(lineCutter_.End());
    TakeScriptLines();
    scriptDone_ = true;
}

void Console::TakeScriptLines() {
    while (auto line = lineCutter_.Next()) {
        if (line->dropped) {
            return Fail("a script line of " + std::to_string(line->size) + " bytes is longer than " +
                        std::to_string(hostlink::Host::kMaxHelperMessageBytes) + " bytes");
        }
        lines_.push_back(std::move(line->text));
    }
}

void Console::StartLine(const std::string& line) {
    auto directive = [&](std::string_view word) {
        return line.starts_with(word) && (line.size() == word.size() || line[word.size()] == ' ');
    };
    size_t blank = line.find(' ');
    std::string_view rest =
        blank == std::string::npos ? std::string_view{} : std::string_view(line).substr(blank + 1);
    if (directive("#wait")) {
        // "#wait <prefix> [seconds]": a last word that is a number is the time limit.
        double seconds = kDefaultWaitSeconds;
        size_t last = rest.rfind(' ');
        if (last != std::string_view::npos) {
            if (auto s = ParseSeconds(rest.substr(last + 1))) {
                seconds = *s;
                rest = rest.substr(0, last);
            }
        }
        wait_ = Wait::Prefix;
        waitPrefix_ = rest;
        waitDeadline_ = Clock::now() + Seconds(seconds);
    } else if (directive("#sleep")) {
        auto seconds = ParseSeconds(rest);
        if (!seconds) return Fail("bad directive: " + line);
        wait_ = Wait::Sleep;
        waitDeadline_ = Clock::now() + Seconds(*seconds);
    } else if (directive("#connected")) {
        auto seconds = rest.empty() ? std::optional<double>(kDefaultWaitSeconds) : ParseSeconds(rest);
        if (!seconds) return Fail("bad directive: " + line);
        wait_ = Wait::Connection;
        waitDeadline_ = Clock::now() + Seconds(*seconds);
    } else if (line.starts_with("#")) {
        // a comment
    } else {
        // A message waits for the connection first.
        wait_ = Wait::Connection;
        waitDeadline_ = Clock::now() + Seconds(kDefaultWaitSeconds);
        pendingSend_ = line;
        pendingIsSend_ = true;
    }
}

bool Console::WaitSatisfied() {
    switch (wait_) {
        case Wait::None:
            return true;
        case Wait::Connection:
            if (!host_.Connected() && !host_.ConnectionEnded()) break;
            if (pendingIsSend_) {
                pendingIsSend_ = false;
                try {
                    host_.Send(pendingSend_);
                    Print('>', pendingSend_);
                } catch (const std::exception& e) {
                    Fail("cannot send \"" + pendingSend_ + "\": " + e.what());
                }
            }
            wait_ = Wait::None;
            return true;
        case Wait::Prefix: {
            auto& transcript = host_.Transcript();
            for (; waitFrom_ < transcript.size(); ++waitFrom_) {
                if (transcript[waitFrom_].starts_with(waitPrefix_)) {
                    ++waitFrom_;
                    wait_ = Wait::None;
                    return true;
                }
            }
            break;
        }
        case Wait::Sleep:
            break;
    }
    if (Clock::now() < waitDeadline_) return false;
    if (wait_ == Wait::Sleep) {
        wait_ = Wait::None;
        return true;
    }
    Fail(wait_ == Wait::Prefix ? "no message starting with \"" + waitPrefix_ + "\" arrived in time"
                               : "the helper did not connect in time");
    return true;
}

bool Console::HelperEnded() {
    if (host_.HasHelper()) return !host_.Helper().Running();
    return host_.ConnectionEnded();
}

// A started helper gets every termination signal the console gets, so that it ends in its own
// order (device closed, library reset) and the console can print how it ended; the rest of the
// script is dropped. Without a helper of its own there is nobody to pass it to: true, stop now.
bool Console::TakeSignals() {
    char signals[16];
    const ssize_t n = ::read(gSignalPipe[0], signals, sizeof signals);
    if (!host_.HasHelper()) {
        Fail("interrupted");
        return true;
    }
    for (ssize_t i = 0; i < n; ++i) {
        std::fprintf(stderr, "SenvolaHostConsole: %s passed on to the helper\n", SignalName(signals[i]));
        host_.Helper().Signal(signals[i]);
    }
    signalled_ = true;
    lines_.clear();
    scriptDone_ = true;
    wait_ = Wait::None;
    pendingIsSend_ = false;
    return false;
}

int Console::Run() {
    if (!LoadScript()) {
        std::fprintf(stderr, "SenvolaHostConsole: cannot read %s\n", o_.script.c_str());
        return 2;
    }
    host_.SetMessageListener([this](const std::string& m) { Print('<', m); });
    host_.SetDropListener(
        [this](size_t size) { Print('#', "dropped a message of " + std::to_string(size) + " bytes"); });
    if (!o_.helper.empty()) {
        try {
            auto& helper = host_.StartHelper(o_.helper[0], {o_.helper.begin() + 1, o_.helper.end()});
            if (o_.helperOutput)
                helper.SetLineListener([this](bool err, const std::string& l) { Print(err ? '!' : '|', l); });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "SenvolaHostConsole: %s\n", e.what());
            return 2;
        }
    } else {
        Print('#', "listening on " + host_.SocketPath());
    }

    std::optional<Clock::time_point> endDeadline;  // set once the script is done
    for (;;) {
        while (WaitSatisfied() && !lines_.empty()) {
            std::string line = std::move(lines_.front());
            lines_.pop_front();
            StartLine(line);
        }
        if (failed_ || HelperEnded()) break;
        if (wait_ == Wait::None && lines_.empty() && scriptDone_ && !endDeadline)
            endDeadline = Clock::now() + Seconds(o_.timeout);
        if (endDeadline && Clock::now() >= *endDeadline) {
            Fail(host_.HasHelper() ? "the helper did not end in time; killed"
                                   : "the connection did not end in time");
            break;
        }

        std::optional<Clock::time_point> deadline = endDeadline;
        if (wait_ != Wait::None && (!deadline || waitDeadline_ < *deadline)) deadline = waitDeadline_;
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
        }
        pollfd fds[4] = {{host_.InputFd(), POLLIN, 0},
                         {scriptDone_ ? -1 : 0, POLLIN, 0},
                         {host_.HasHelper() ? host_.Helper().ExitFd() : -1, POLLIN, 0},
                         {gSignalPipe[0], POLLIN, 0}};
        // Without a process descriptor the helper's end is only seen by looking again now and then.
        if (host_.HasHelper() && fds[2].fd < 0 && (timeout < 0 || timeout > 100)) timeout = 100;
        if (::poll(fds, 4, timeout) < 0 && errno != EINTR) break;
        if (fds[3].revents && TakeSignals()) break;
        if (fds[0].revents) host_.ProcessInput();
        if (fds[1].revents) ReadStdin();
    }
    return Finish();
}

int Console::Finish() {
    // A helper still running here has failed the run, or did not end in time after a signal: it
    // is killed.
    std::optional<int> status;
    if (host_.HasHelper()) status = host_.Helper().WaitForExit(std::chrono::milliseconds(0));
    // Messages the helper sent just before it ended are still in the socket.
    if (!host_.ConnectionEnded()) {
        host_.ProcessInput();
        if (host_.Connected()) host_.WaitForClose(std::chrono::milliseconds(2000));
    }
    if (host_.HasHelper()) {
        Print('=', status ? "exit " + std::to_string(*status) : std::string("exit killed"));
    } else if (host_.ConnectionEnded()) {
        Print('=', "connection closed");
    }
    return failed_ || signalled_ ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    try {
        Console console(std::move(*options));
        return console.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SenvolaHostConsole: %s\n", e.what());
        return 2;
    }
}
