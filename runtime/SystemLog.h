#pragma once
// The system log through syslog(3) under the program's name, with a sink tests can set, and the
// debug log on standard error. Both show control characters escaped (ControlCharactersEscaped).

#include <functional>
#include <string_view>

namespace rt {

enum class LogLevel { Alert, Critical, Error, Warning, Notice, Info, Debug };

// Maps the platform's numbered levels (1001 alert, 1002 critical, …) onto LogLevel.
LogLevel LogLevelFromNumber(long long level);

void SystemLog(LogLevel level, std::string_view text);

// The debug log: diagnostics on standard error (never standard output), one line each. The
// helpers' standard-error diagnostics all go through here.
void DebugLog(std::string_view text);

// Test seam: entries go to the sink instead of syslog while it is set. Pass {} to reset.
void SetSystemLogSink(std::function<void(LogLevel, std::string_view)> sink);

}  // namespace rt
