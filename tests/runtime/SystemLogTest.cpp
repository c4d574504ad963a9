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

// The entries the sink takes while the object lives.
struct SinkEntries {
    std::vector<std::string> entries;
    SinkEntries() {
        rt::SetSystemLogSink([this](LogLevel, std::string_view entry) { entries.emplace_back(entry); });
    }
    ~SinkEntries() { rt::SetSystemLogSink({}); }
};

using rt::test::Repeated;

// A NUL inside the text must not end the entry, on the way through syslog(3) as well.
TEST(SystemLogTest, EntriesReachSyslogShownWhole) {
    const std::string_view text("unknown command: Quit\0 \x1B[31m\tred\n", 33);
    SyslogEntries().clear();
    rt::SystemLog(LogLevel::Warning, text);
    ASSERT_EQ(SyslogEntries().size(), 1u);
    EXPECT_EQ(SyslogEntries()[0].text, "unknown command: Quit\\x00 \\x1B[31m\tred\\x0A");
}

// Text from outside must not drive a terminal, nor pass for an escape: valid UTF-8 stays, every
// control character but the tab and every byte outside valid UTF-8 is escaped, and so is "\".
TEST(SystemLogTest, BothLogsShowTextTheSameWay) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"plain text ~", "plain text ~"},
        {"", ""},
        {"Quit\0"s, "Quit\\x00"},
        {"\0\0a"s, "\\x00\\x00a"},
        {"\x1B[31mred", "\\x1B[31mred"},
        {"a\tb", "a\tb"},
        {"line\r\nend\x1F", "line\\x0D\\x0Aend\\x1F"},
        {"del\x7F", "del\\x7F"},
        {"\x01\x08\x0B", "\\x01\\x08\\x0B"},
        // A sent "\x1B" must not read as an escaped ESC.
        {"sent \\x1B", "sent \\\\x1B"},
        {"a\\b\\", "a\\\\b\\\\"},
        // Valid UTF-8 outside the controls: 2, 3 and 4 bytes, the first after C1, the last one.
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x99\x82",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x99\x82"},
        {"\xC2\xA0\xC2\xBF\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
         "\xC2\xA0\xC2\xBF\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        // C1 controls, U+0080 to U+009F: both bytes of each.
        {"\xC2\x80 \xC2\x85 \xC2\x9B"
         "31m \xC2\x9F",
         "\\xC2\\x80 \\xC2\\x85 \\xC2\\x9B"
         "31m \\xC2\\x9F"},
        // Not valid UTF-8: stray and cut-off sequences, overlong forms, surrogates, beyond U+10FFFF.
        {"\xFF\xFE\x80\xBF", "\\xFF\\xFE\\x80\\xBF"},
        {"\xE2\x82"
         "A \xF0\x9F\x99",
         "\\xE2\\x82A \\xF0\\x9F\\x99"},
        {"\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x8F\xBF\xBF",
         "\\xC0\\xAF \\xC1\\xBF \\xE0\\x80\\xAF \\xF0\\x8F\\xBF\\xBF"},
        {"\xED\xA0\x80 \xED\x9F\xBF", "\\xED\\xA0\\x80 \xED\x9F\xBF"},
        {"\xF4\x90\x80\x80 \xF5\x80\x80\x80", "\\xF4\\x90\\x80\\x80 \\xF5\\x80\\x80\\x80"},
        {"\xC3"
         "\xC3\xA4",
         "\\xC3\xC3\xA4"},
    };
    for (const auto& [text, shown] : cases) {
        SinkEntries logged;
        rt::SystemLog(LogLevel::Warning, text);
        EXPECT_EQ(logged.entries, std::vector<std::string>{shown}) << shown;
        rt::test::CapturedFd err(STDERR_FILENO);
        rt::DebugLog(text);
        EXPECT_EQ(err.Finish(), shown + "\n") << shown;
    }
}

// An entry longer than the bound is cut behind a whole character or escape, so that it arrives,
// and says how long the text was. The debug log keeps its lines whole.
TEST(SystemLogTest, LongEntriesAreCutWithANoteOfTheirFullLength) {
    constexpr size_t kBound = rt::kMaxEntryBytes;
    const std::string note300k = " [cut: 307200 bytes in all]";
    const std::pair<std::string, std::string> cases[] = {
        {std::string(kBound, 'a'), std::string(kBound, 'a')},
        {std::string(kBound + 1, 'a'),
         std::string(kBound - std::string(" [cut: 8001 bytes in all]").size(), 'a') +
             " [cut: 8001 bytes in all]"},
        {std::string(307200, 'x'), std::string(kBound - note300k.size(), 'x') + note300k},
        // 4 bytes shown per byte: 7975 bytes fit before the note, 1993 whole escapes.
        {Repeated("\x01", 3000), Repeated("\\x01", 1993) + " [cut: 3000 bytes in all]"},
        // 3 bytes per character: 2658 whole characters.
        {Repeated("\xE2\x82\xAC", 3000), Repeated("\xE2\x82\xAC", 2658) + " [cut: 9000 bytes in all]"},
        // 4000 backslashes show as exactly the bound; one byte more is too many, and the cut falls
        // between two escapes (7974 bytes, where 7975 fit).
        {Repeated("\\", 4000), Repeated("\\\\", 4000)},
        {Repeated("\\", 4000) + "!", Repeated("\\\\", 3987) + " [cut: 4001 bytes in all]"},
    };
    for (const auto& [text, entry] : cases) {
        SinkEntries logged;
        rt::SystemLog(LogLevel::Warning, text);
        ASSERT_EQ(logged.entries.size(), 1u);
        EXPECT_LE(logged.entries[0].size(), kBound);
        EXPECT_TRUE(logged.entries[0] == entry) << "entry of " << text.size() << " bytes: ..."
                                                << logged.entries[0].substr(logged.entries[0].size() - 40);
    }
    rt::test::CapturedFd err(STDERR_FILENO);
    rt::DebugLog(std::string(307200, 'x'));
    EXPECT_TRUE(err.Finish() == std::string(307200, 'x') + "\n");
}

// A quoted excerpt is cut by the system log's rule but keeps its bytes as they are: the log that
// takes the report escapes it once, there.
TEST(SystemLogTest, ExcerptsAreCutBehindAWholeCharacterWithTheNote) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {std::string(40, 'a'), std::string(40, 'a')},
        // Escapes do not count: the excerpt is the text itself.
        {"a\\x1B\n\x01" + std::string(30, 'b'), "a\\x1B\n\x01" + std::string(30, 'b')},
        // The note takes 23 of the 40 bytes.
        {std::string(41, 'a'), std::string(17, 'a') + " [cut: 41 bytes in all]"},
        // 2-byte characters behind two bytes: 17 bytes fit, the 8th character would end at 18.
        {"ab" + Repeated("\xC3\xA9", 30), "ab" + Repeated("\xC3\xA9", 7) + " [cut: 62 bytes in all]"},
        // A character of 4 bytes is kept whole or not at all.
        {"abc" + Repeated("\xF0\x9F\x99\x82", 10),
         "abc" + Repeated("\xF0\x9F\x99\x82", 3) + " [cut: 43 bytes in all]"},
        // A byte of no valid sequence stands alone, and so a cut may fall right behind it.
        {Repeated("\xE2\x82", 30), Repeated("\xE2\x82", 8) + "\xE2 [cut: 60 bytes in all]"},
    };
    for (const auto& [text, excerpt] : cases) {
        const std::string cut = rt::Excerpt(text, 40);
        EXPECT_EQ(cut, excerpt) << text;
        EXPECT_LE(cut.size(), 40u);
    }
}

TEST(DebugLogTest, GoesToStandardErrorOnly) {
    rt::test::CapturedFd out(STDOUT_FILENO);
    rt::test::CapturedFd err(STDERR_FILENO);
    rt::DebugLog("diagnostic line");
    EXPECT_EQ(err.Finish(), "diagnostic line\n");
    EXPECT_EQ(out.Finish(), "");
}

}  // namespace
