#include "runtime/SystemLog.h"

#include <syslog.h>

#include <algorithm>
#include <limits>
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

// Length of the valid UTF-8 sequence that `text` starts with, 0 when it starts with none.
size_t Utf8SequenceLength(std::string_view text) {
    const Utf8Sequence sequence = Utf8SequenceAt(text);
    return sequence.valid ? sequence.length : 0;
}

void AppendEscaped(std::string& shown, unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    const char escape[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
    shown.append(escape, sizeof escape);
}

// Appends how the character or byte that `text` starts with is shown; returns the bytes it took.
size_t AppendShown(std::string& shown, std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead == '\\') {
        shown.append("\\\\");
        return 1;
    }
    if (lead == '\t' || (lead >= 0x20 && lead < 0x7F)) {
        shown.push_back(text[0]);
        return 1;
    }
    const size_t length = Utf8SequenceLength(text);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
    if (length > 1 && !c1) {
        shown.append(text.substr(0, length));
        return length;
    }
    // A C0 control or DEL (1 byte), a C1 control (its 2 bytes), or a byte of no valid sequence.
    const size_t escaped = c1 ? 2 : 1;
    for (size_t i = 0; i < escaped; ++i) AppendEscaped(shown, static_cast<unsigned char>(text[i]));
    return escaped;
}

// Appends the character or byte that `text` starts with as it stands; returns the bytes it took.
size_t AppendWhole(std::string& kept, std::string_view text) {
    const size_t length = std::max<size_t>(Utf8SequenceLength(text), 1);
    kept.append(text.substr(0, length));
    return length;
}

// `text` as `append` gives it, unit by unit (a character, a byte or an escape), at most `bound`
// bytes: a longer one is cut behind the last unit after which its note still fits. The text is
// read only as far as the cut.
template <typename Append>
std::string CutWithNote(std::string_view text, size_t bound, Append append) {
    std::string shown;
    shown.reserve(std::min(text.size(), bound));
    const std::string note = " [cut: " + std::to_string(text.size()) + " bytes in all]";
    size_t kept = 0;
    for (size_t at = 0; at < text.size();) {
        at += append(shown, text.substr(at));
        if (shown.size() + note.size() <= bound) kept = shown.size();
        if (shown.size() > bound) {
            shown.resize(kept);
            return shown + note;
        }
    }
    return shown;
}

// The text as the logs show it, at most `bound` bytes.
std::string Shown(std::string_view text, size_t bound) { return CutWithNote(text, bound, AppendShown); }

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
    // Shown from the whole view: a NUL inside the text shows as "\x00" instead of ending it.
    const std::string line = Shown(text, kMaxEntryBytes);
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

void DebugLog(std::string_view text) { StdErrLine(Shown(text, std::numeric_limits<size_t>::max())); }

std::string Excerpt(std::string_view text, size_t bound) {
    // A text that fits is all kept, and nothing about it is counted.
    if (text.size() <= bound) return std::string(text);
    return CutWithNote(text, bound, AppendWhole);
}

void SetSystemLogSink(std::function<void(LogLevel, std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

}  // namespace rt
