/*
 * Implements the file, process and socket helpers of the end-to-end tests. ReadLines underlies
 * most of them: WaitForLines polls it, the syslog readers parse its lines, and the memory figures
 * scan /proc status files through it. SendInPieces and SendApartRead pace writes to a helper
 * through a hostlink::Host. WithRedirections and StandardDescriptors set up and then check a
 * program's standard descriptors. WorkingFolder switches the process's working folder for one
 * scope.
 */
#include "tests/support/E2E.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace e2e {

// Binary mode avoids any newline translation. getline strips only '\n', so a trailing '\r' stays
// in the line. A file that cannot be opened ends the loop at once and gives no lines.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool WaitForLines(const std::string& path, const std::function<bool(const std::vector<std::string>&)>& done,
                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The whole file is reread every 5 ms. `done` is tested before the deadline, so even a zero
    // timeout checks once, and a condition met at the last check still returns true.
    while (!done(ReadLines(path))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string WriteTempFile(const std::string& folder, const std::string& name, const std::string& text) {
    std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Testing after close also catches a failed flush, and a failed open, which leaves the stream
    // failed.
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::map<std::string, std::string> SyslogCaptureEnv(const std::string& file) {
    // The capture library is not the first library of a sanitizer build; tell its runtime that
    // this is intended.
    std::string asan = "verify_asan_link_order=0";
    // An empty ASAN_OPTIONS counts as unset. Otherwise the existing options are kept and this one
    // is appended, so "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
    if (const char* current = std::getenv("ASAN_OPTIONS"); current && *current)
        asan = std::string(current) + ":" + asan;
    return {{"LD_PRELOAD", SENVOLA_SYSLOG_CAPTURE}, {"SENVOLA_TEST_SYSLOG", file}, {"ASAN_OPTIONS", asan}};
}

std::vector<std::pair<int, std::string>> SyslogEntries(const std::string& file) {
    std::vector<std::pair<int, std::string>> entries;
    for (auto& line : ReadLines(file)) {
        // The level is the text before the first space: "3 device lost" gives (3, "device lost").
        // Lines without a space are skipped, and a non-numeric level reads as 0 through atoi.
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        entries.emplace_back(std::atoi(line.substr(0, blank).c_str()), line.substr(blank + 1));
    }
    return entries;
}

std::vector<std::string> SyslogLines(const std::string& file) {
    std::vector<std::string> texts;
    for (auto& [level, text] : SyslogEntries(file)) texts.push_back(text);
    return texts;
}

void SendInPieces(hostlink::Host& host, std::string_view bytes) {
    // A piece is 1048576 bytes. A 2.5 MiB run goes as three sends, the last one clamped by substr
    // to 0.5 MiB, and an empty run sends nothing.
    constexpr size_t kPiece = size_t{1} << 20;
    for (size_t at = 0; at < bytes.size(); at += kPiece) host.SendRaw(bytes.substr(at, kPiece));
}

bool SendApartRead(hostlink::Host& host, const std::vector<std::string>& pieces,
                   std::chrono::milliseconds timeout) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        host.SendRaw(pieces[i]);
        // The last piece is not waited on, so a true result only means every earlier piece was
        // read.
        if (i + 1 == pieces.size()) break;
        // SIOCOUTQ: the bytes of this end that the peer has not read yet.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Each piece gets its own timeout, counted from its send. The ioctl overwrites `unread`,
        // and an ioctl failure gives false.
        for (int unread = 1;;) {
            if (::ioctl(host.InputFd(), SIOCOUTQ, &unread) != 0) return false;
            if (unread == 0) break;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

long PeakResidentKiB(pid_t pid) {
    for (const std::string& line : ReadLines("/proc/" + std::to_string(pid) + "/status")) {
        // rfind at position 0 is a prefix test. stol skips the whitespace after the label and
        // stops at " kB", so "VmHWM:   5120 kB" gives 5120. An unreadable status file yields no
        // lines and so -1.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

long ResidentKiB(pid_t pid) {
    for (const std::string& line : ReadLines("/proc/" + std::to_string(pid) + "/status")) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

Launch WithRedirections(const std::string& redirections, const std::string& binary,
                        const std::vector<std::string>& args) {
    // The script is `exec "$0" "$@" <redirections>`, with `binary` as $0 and `args` as $1 onward.
    // exec replaces the shell, so the started pid is the program's own, and the redirections apply
    // to it alone.
    Launch launch{"/bin/sh", {"-c", "exec \"$0\" \"$@\" " + redirections, binary}};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    return launch;
}

std::vector<std::string> StandardDescriptors(pid_t pid) {
    std::vector<std::string> targets;
    // The result always has three entries: a descriptor whose link cannot be read (closed, or the
    // process gone) gives an empty string.
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(
            "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
        targets.push_back(error ? std::string() : target.string());
    }
    return targets;
}

// The previous folder is taken first. If `folder` cannot be entered, the throwing current_path
// leaves the constructor by exception, so no destructor runs and nothing is restored.
WorkingFolder::WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
    // The error_code overload keeps the destructor from throwing, and a failure to return is
    // ignored.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace e2e
