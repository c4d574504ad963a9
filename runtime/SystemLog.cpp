#include "runtime/SystemLog.h"

#include <syslog.h>

#include <mutex>
#include <string>

#include "runtime/StdIO.h"
#include "runtime/Text.h"

namespace rt {

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(LogLevel, std::string_view)>& Sink() {
    static std::function<void(LogLevel, std::string_view)> sink;
    return sink;
}

int SyslogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::Alert:
            return LOG_ALERT;
        case LogLevel::Critical:
            return LOG_CRIT;
        case LogLevel::Error:
            return LOG_ERR;
        case LogLevel::Warning:
            return LOG_WARNING;
        case LogLevel::Notice:
            return LOG_NOTICE;
        case LogLevel::Info:
            return LOG_INFO;
        case LogLevel::Debug:
            return LOG_DEBUG;
    }
    return LOG_NOTICE;
}

}  // namespace

LogLevel LogLevelFromNumber(long long level) {
    switch (level) {
        case 1000:
            return LogLevel::Alert;  // emergency has no use in a helper; keep it visible
        case 1001:
            return LogLevel::Alert;
        case 1002:
            return LogLevel::Critical;
        case 1003:
            return LogLevel::Error;
        case 1004:
            return LogLevel::Warning;
        case 1005:
            return LogLevel::Notice;
        case 1006:
            return LogLevel::Info;
        case 1007:
            return LogLevel::Debug;
        default:
            return LogLevel::Notice;
    }
}

void SystemLog(LogLevel level, std::string_view text) {
    // Escaped from the whole view: a NUL inside the text shows as "\x00" instead of ending it.
    const std::string line = ControlCharactersEscaped(text);
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        if (Sink()) {
            Sink()(level, line);
            return;
        }
    }
    // The text is passed as an argument, never as the format.
    syslog(SyslogPriority(level) | LOG_USER, "%s", line.c_str());
}

void DebugLog(std::string_view text) { StdErrLine(ControlCharactersEscaped(text)); }

void SetSystemLogSink(std::function<void(LogLevel, std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

}  // namespace rt
