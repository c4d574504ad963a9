#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "runtime/SystemLog.h"

namespace {

struct SyslogEntry {
    int priority;
    std::string format;
    std::string text;
};

std::vector<SyslogEntry>& SyslogEntries() {
    static std::vector<SyslogEntry> entries;
    return entries;
}

void Record(int priority, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    SyslogEntries().push_back({priority, format, text});
}

}  // namespace

// This program's own syslog takes the place of the C library's, so the tests see what would have
// gone to the system log (both the plain and the fortified entry point).
extern "C" void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Record(priority, format, args);
    va_end(args);
}

extern "C" void __syslog_chk(int priority, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Record(priority, format, args);
    va_end(args);
}

namespace {

using rt::LogLevel;

TEST(SystemLogTest, PlatformLevelNumbersMapOntoLevels) {
    const std::pair<long long, LogLevel> cases[] = {
        {1001, LogLevel::Alert},   {1002, LogLevel::Critical}, {1003, LogLevel::Error},
        {1004, LogLevel::Warning}, {1005, LogLevel::Notice},   {1006, LogLevel::Info},
        {1007, LogLevel::Debug},   {1000, LogLevel::Alert},    {0, LogLevel::Notice},
        {-1, LogLevel::Notice},    {5, LogLevel::Notice},
    };
    for (const auto& [number, level] : cases) EXPECT_EQ(rt::LogLevelFromNumber(number), level) << number;
}

TEST(SystemLogTest, EntriesGoToSyslogWithTheMatchingPriority) {
    const std::pair<LogLevel, int> cases[] = {
        {LogLevel::Alert, LOG_ALERT},     {LogLevel::Critical, LOG_CRIT}, {LogLevel::Error, LOG_ERR},
        {LogLevel::Warning, LOG_WARNING}, {LogLevel::Notice, LOG_NOTICE}, {LogLevel::Info, LOG_INFO},
        {LogLevel::Debug, LOG_DEBUG},
    };
    for (const auto& [level, priority] : cases) {
        SyslogEntries().clear();
        rt::SystemLog(level, "i1IOHelper: Insufficient arguments");
        ASSERT_EQ(SyslogEntries().size(), 1u);
        EXPECT_EQ(LOG_PRI(SyslogEntries()[0].priority), priority);
        EXPECT_EQ(SyslogEntries()[0].text, "i1IOHelper: Insufficient arguments");
    }
}

TEST(SystemLogTest, TextIsNeverTakenAsFormat) {
    SyslogEntries().clear();
    rt::SystemLog(LogLevel::Critical, "100% done %s %n %x");
    ASSERT_EQ(SyslogEntries().size(), 1u);
    EXPECT_EQ(SyslogEntries()[0].format, "%s");
    EXPECT_EQ(SyslogEntries()[0].text, "100% done %s %n %x");
}

TEST(SystemLogTest, SinkTakesEntriesWhileSet) {
    std::vector<std::pair<LogLevel, std::string>> seen;
    rt::SetSystemLogSink([&](LogLevel level, std::string_view text) { seen.emplace_back(level, text); });
    SyslogEntries().clear();
    rt::SystemLog(LogLevel::Alert, "i1IOHelper: Insufficient arguments");
    rt::SystemLog(rt::LogLevelFromNumber(1002), "i1IOHelper Exception 1 Nil object access");
    rt::SetSystemLogSink({});
    rt::SystemLog(LogLevel::Info, "after");
    EXPECT_EQ(seen, (std::vector<std::pair<LogLevel, std::string>>{
                        {LogLevel::Alert, "i1IOHelper: Insufficient arguments"},
                        {LogLevel::Critical, "i1IOHelper Exception 1 Nil object access"}}));
    ASSERT_EQ(SyslogEntries().size(), 1u) << "entries reached syslog while the sink was set";
    EXPECT_EQ(SyslogEntries()[0].text, "after");
}

// A NUL inside the text must not end the entry; text from outside must not drive a terminal.
TEST(SystemLogTest, BothLogsShowControlCharactersEscaped) {
    const std::string_view text("unknown command: Quit\0 \x1B[31m\tred\n", 33);
    const std::string shown = "unknown command: Quit\\x00 \\x1B[31m\tred\\x0A";
    SyslogEntries().clear();
    rt::SystemLog(LogLevel::Warning, text);
    ASSERT_EQ(SyslogEntries().size(), 1u);
    EXPECT_EQ(SyslogEntries()[0].text, shown);

    std::vector<std::string> seen;
    rt::SetSystemLogSink([&](LogLevel, std::string_view entry) { seen.emplace_back(entry); });
    rt::SystemLog(LogLevel::Warning, text);
    rt::SetSystemLogSink({});
    EXPECT_EQ(seen, std::vector<std::string>{shown});

    rt::test::CapturedFd err(STDERR_FILENO);
    rt::DebugLog(text);
    EXPECT_EQ(err.Finish(), shown + "\n");
}

TEST(DebugLogTest, GoesToStandardErrorOnly) {
    rt::test::CapturedFd out(STDOUT_FILENO);
    rt::test::CapturedFd err(STDERR_FILENO);
    rt::DebugLog("diagnostic line");
    EXPECT_EQ(err.Finish(), "diagnostic line\n");
    EXPECT_EQ(out.Finish(), "");
}

}  // namespace
