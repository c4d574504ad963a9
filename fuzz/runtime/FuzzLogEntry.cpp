// A system-log entry of any text stays within its bound, is valid UTF-8 without a control
// character but the tab, and reads back, escape by escape, to the text it was made from (the whole
// text, or for a cut entry the start of it followed by the note of its length).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/SystemLog.h"

namespace {

std::string entry;

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    std::abort();
}

// Checks that the shown text holds no control character and no invalid UTF-8, and turns it back.
std::string ReadBack(std::string_view shown) {
    std::string text;
    for (size_t at = 0; at < shown.size(); ++at) {
        const auto byte = static_cast<unsigned char>(shown[at]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) std::abort();
        if (byte == 0xC2 && at + 1 < shown.size() && static_cast<unsigned char>(shown[at + 1]) <= 0x9F)
            std::abort();
        if (byte != '\\') {
            text.push_back(shown[at]);
            continue;
        }
        if (at + 1 >= shown.size()) std::abort();
        if (shown[at + 1] == '\\') {
            text.push_back('\\');
            at += 1;
            continue;
        }
        if (shown[at + 1] != 'x' || at + 3 >= shown.size()) std::abort();
        text.push_back(static_cast<char>(HexValue(shown[at + 2]) * 16 + HexValue(shown[at + 3])));
        at += 3;
    }
    return text;
}

// Decodes every sequence and checks what it gives: the shortest form of a scalar value.
bool ValidUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t ones = 0;
        while (ones < 8 && (lead & (0x80u >> ones)) != 0) ++ones;
        const size_t length = ones == 0 ? 1 : ones;
        if (ones == 1 || ones > 4 || at + length > text.size()) return false;
        uint32_t code = lead & (0x7Fu >> ones);
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sinkSet = [] {
        rt::SetSystemLogSink([](rt::LogLevel, std::string_view shown) { entry = shown; });
        return true;
    }();
    (void)sinkSet;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    rt::SystemLog(rt::LogLevel::Warning, input);
    if (entry.size() > rt::kMaxEntryBytes || !ValidUtf8(entry)) std::abort();
    const std::string note = " [cut: " + std::to_string(size) + " bytes in all]";
    const bool cut = entry.size() >= note.size() &&
                     entry.compare(entry.size() - note.size(), note.size(), note) == 0 &&
                     ReadBack(entry) != input;
    const std::string back =
        ReadBack(cut ? std::string_view(entry).substr(0, entry.size() - note.size()) : entry);
    if (cut ? input.substr(0, back.size()) != back : back != input) std::abort();
    return 0;
}
