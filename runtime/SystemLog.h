#pragma once
// The system log through syslog(3) under the program's name, with a sink tests can set, and the
// debug log on standard error. Both show text the same way, so that text received from outside
// can neither drive a terminal, nor cut an entry short at a NUL, nor pass for an escape: valid
// UTF-8 stays as it is, except that every control character but the tab (C0, DEL and the C1
// characters U+0080 to U+009F) and every byte that is not part of valid UTF-8 becomes "\x" and two
// upper-case hexadecimal digits per byte ("\x1B", "\xC2\x85", "\xFF"), and a backslash becomes
// "\\".

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace rt {

enum class LogLevel { Alert, Critical, Error, Warning, Notice, Info, Debug };

// Maps the platform's numbered levels (1001 alert, 1002 critical, …) onto LogLevel.
LogLevel LogLevelFromNumber(long long level);

// One entry. One longer than kMaxEntryBytes as shown is cut there, at a character or escape, and
// ends with the note " [cut: <n> bytes in all]", n being the length of the text given.
void SystemLog(LogLevel level, std::string_view text);

// Entries far longer than this are lost whole on the way to the log (300 KB is). With the header
// syslog(3) puts in front (priority, time, name, process id) one of this length stays within the
// 8 KiB that the log daemons take in one message by default.
inline constexpr size_t kMaxEntryBytes = 8000;

// The debug log: diagnostics on standard error (never standard output), one line each. The
// helpers' standard-error diagnostics all go through here. A line is never cut: standard error
// takes lines of any length, and a developer's trace stays whole.
void DebugLog(std::string_view text);

// The start of `text` that a report quotes, as it stands (unescaped): all of it when it holds at
// most `bound` bytes; otherwise cut as a system-log entry is, behind a whole character (a byte
// of no valid UTF-8 sequence counts as one) and ending " [cut: <n> bytes in all]", the whole
// excerpt at most `bound` bytes.
std::string Excerpt(std::string_view text, size_t bound);

// Test seam: entries go to the sink instead of syslog while it is set. Pass {} to reset.
void SetSystemLogSink(std::function<void(LogLevel, std::string_view)> sink);

}  // namespace rt
