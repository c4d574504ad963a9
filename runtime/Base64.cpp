/*
 * Converts between bytes and standard Base64 text with '=' padding. Encoding packs three bytes at
 * a time into a 24-bit group and writes it as four alphabet characters. Decoding reverses this
 * through a 256-entry table built at compile time from the same alphabet. It rejects any text that
 * is not the single canonical encoding of its bytes.
 */
#include <array>

#include "runtime/Text.h"

namespace rt {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, which the decoder treats as invalid. The padding '='
// is one of these bytes and is handled by its position instead.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

// Byte `i` of `bytes` as the low bits of a group.
uint32_t GroupByte(std::string_view bytes, size_t i) { return static_cast<unsigned char>(bytes[i]); }

}  // namespace

std::optional<std::string> Base64Decode(std::string_view text) {
    // Only whole four-character groups are accepted; an empty text decodes to empty bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        size_t padding = 0;
        if (last) {
            // Padding is looked for only in the last group. An '=' anywhere else, such as the
            // second character of "x=y=", meets the table's -1 and fails.
            if (text[i + 3] == '=') padding = (text[i + 2] == '=') ? 2 : 1;
        }
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int value;
            if (k >= 4 - padding) {
                value = 0;  // the '=' of the padding
            } else {
                value = kDecode[static_cast<unsigned char>(c)];
                if (value < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        // Bits under the padding must be zero, so every text has exactly one valid form.
        if (padding == 1 && (group & 0xFF) != 0) return std::nullopt;
        if (padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
        // The group's 24 bits give up to three bytes, high to low. One padding character drops the
        // last byte and two drop the last two, so group 0x4D0000 with two '=' yields the single
        // byte 0x4D.
        bytes += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

std::string Base64Encode(std::string_view bytes) {
    std::string text;
    // Rounds up to whole groups, so 4 bytes reserve 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group =
            (GroupByte(bytes, i) << 16) | (GroupByte(bytes, i + 1) << 8) | GroupByte(bytes, i + 2);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    const size_t rest = bytes.size() - i;
    // One or two trailing bytes are filled with zero bits and then '=' up to four characters; 4
    // input bytes end as "xx==" after one full group.
    if (rest > 0) {
        uint32_t group = GroupByte(bytes, i) << 16;
        if (rest == 2) group |= GroupByte(bytes, i + 1) << 8;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace rt
