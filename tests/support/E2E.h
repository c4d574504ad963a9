// Shared helpers of the end-to-end tests. Linking senvola_e2e also gives the compile definitions
// SENVOLA_BIN_DIR (the build's folder of programs and simulated libraries), SENVOLA_SYSLOG_CAPTURE
// (the path of the syslog capture library) and SENVOLA_PLANTED_LIBRARY (a library whose loading
// leaves the file "planted-library-loaded" in the working folder).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/hostlink/HostLink.h"

namespace e2e {

// The lines of a text file without line ends; a missing file gives no lines.
std::vector<std::string> ReadLines(const std::string& path);

// Waits until `done` holds for the lines of the file at `path`, which another process may be
// writing (a last line may be incomplete); false when the timeout passes first.
bool WaitForLines(const std::string& path, const std::function<bool(const std::vector<std::string>&)>& done,
                  std::chrono::milliseconds timeout);

// Writes `text` to folder/name (replacing it) and returns that path; throws when it cannot.
std::string WriteTempFile(const std::string& folder, const std::string& name, const std::string& text);

// Environment that makes a started program write its system-log entries to `file`, one
// "<level> <text>" line each, through the preloaded capture library. An ASAN_OPTIONS already set
// is kept and extended.
std::map<std::string, std::string> SyslogCaptureEnv(const std::string& file);

// The captured entries: texts only, and (level, text) pairs.
std::vector<std::string> SyslogLines(const std::string& file);
std::vector<std::pair<int, std::string>> SyslogEntries(const std::string& file);

// Peak resident memory of a running process in KiB (VmHWM in /proc/<pid>/status); -1 when it
// cannot be read.
long PeakResidentKiB(pid_t pid);

// Sends a long run of bytes in pieces of 1 MiB, so that each piece, not the whole, has to fit in
// the host's time for one send: a helper on a busy machine reads slowly.
void SendInPieces(hostlink::Host& host, std::string_view bytes);

// Sends each of `pieces` in a write of its own and, before the next, waits until the helper has
// read it (nothing sent waits unread in the socket), so the helper receives the pieces apart
// whatever the load; false when a piece stays unread for `timeout`, and the rest is not sent.
bool SendApartRead(hostlink::Host& host, const std::vector<std::string>& pieces,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Resident memory now of a running process in KiB (VmRSS); -1 when it cannot be read.
long ResidentKiB(pid_t pid);

// A program and its arguments.
struct Launch {
    std::string program;
    std::vector<std::string> args;
};
// Runs `binary` with `args` through the shell with the redirections given ("<&- >&-" closes
// standard input and output), so that it starts with those descriptors closed.
Launch WithRedirections(const std::string& redirections, const std::string& binary,
                        const std::vector<std::string>& args = {});
// What descriptors 0, 1 and 2 of a running process refer to ("/dev/null", "pipe:[...]"; empty for
// a closed one).
std::vector<std::string> StandardDescriptors(pid_t pid);

// Built with AddressSanitizer: its shadow memory and quarantine make memory figures meaningless.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
// Makes `folder` the working folder for the life of the object, so that a program started
// meanwhile runs there; the previous one comes back at the end.
class WorkingFolder {
  public:
    explicit WorkingFolder(const std::string& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    std::string previous_;
};

}  // namespace e2e
