#include "exact_helper/PromptEscaping.h"

#include <cstdint>

#include "runtime/Text.h"

namespace exact {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point at `pos` and advances past it. An ill-formed sequence yields U+FFFD and
// advances past its maximal valid prefix (at least one byte), as Unicode recommends.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
    const size_t start = pos;
    const rt::Utf8Sequence sequence = rt::Utf8SequenceAt(text.substr(start));
    pos += sequence.length;
    if (!sequence.valid) return kReplacementCharacter;
    const auto lead = static_cast<unsigned char>(text[start]);
    if (sequence.length == 1) return lead;
    // The lead's own bits: 5 of a two-byte sequence, 4 of three, 3 of four.
    char32_t value = lead & (0x7Fu >> sequence.length);
    for (size_t i = 1; i < sequence.length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[start + i]) & 0x3Fu);
    return value;
}

}  // namespace

std::string WithCarriageReturns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out.push_back(text[i] == '\n' ? '\r' : text[i]);
    }
    return out;
}

std::string EscapedForDisplay(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t code = NextCodePoint(utf8, pos);
        if (code >= 48 && code <= 127) {
            out.push_back(static_cast<char>(code));
        } else {
            out.append("\\u");
            out.append(rt::HexText(code, 4));
        }
    }
    return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t hit; (hit = text.find(from, start)) != std::string_view::npos; start = hit + from.size()) {
        out.append(text.substr(start, hit - start));
        out.append(to);
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace exact
