#include "tests/soak/CommandStream.h"

#include <string>
#include <utility>

#include "runtime/Text.h"

namespace soak {
namespace {

using namespace std::string_literals;

// Texts that every argument gets now and then: malformed, extreme and non-finite numbers,
// non-ASCII and invalid UTF-8, NUL, CR, tab, escape sequences, JSON and framing fragments.
const std::vector<std::string> kHostile = {
    "",
    "-1",
    "-0",
    "0",
    "-9223372036854775808",
    "9223372036854775807",
    "18446744073709551616",
    "99999999999999999999999",
    "2147483648",
    "-2147483649",
    "1e308",
    "-1e308",
    "1e999",
    "-1e-999",
    "4.9e-324",
    "nan",
    "NaN",
    "-nan",
    "inf",
    "-inf",
    "Infinity",
    "0x1F",
    "1,5",
    "+",
    "-",
    ".",
    "1e",
    "1.2.3",
    "True",
    "False",
    "TRUE",
    "yes",
    "Gr\xC3\xBC\xC3\x9F"
    "e",
    "\xE6\x97\xA5\xE6\x9C\xAC",
    "\xF0\x9F\x98\x80",
    "e\xCC\x81",
    "\xFF\xFE",
    "\xC3",
    "\xED\xA0\x80",
    "\xC0\xAF",
    "\xF4\x90\x80\x80",
    "a\x80z",
    "a\0b"s,
    "\0"s,
    "True\0"s,
    "True\r",
    "\r",
    "1\r",
    "\r\r",
    "\t",
    "a\tb",
    "\x1B[31m",
    "\x7F",
    "\x01\x02",
    "%s%n%x",
    "{}",
    "[",
    "{\"X\":",
    "\\",
    "\"",
    "<vx|vx>",
    " <vx|",
    "|vx>",
};

// ClampedCount: small counts, and hostile values that read as 0, as negative or as refused, never
// as a large count (a 1000 x 1000 chart or a scan of millions of patches is a long wait, not a
// robustness case).
const std::vector<std::string> kClampedCounts = {
    "1",
    "2",
    "3",
    "4",
    "5",
    "0",
    "-1",
    "-5",
    "-2147483648",
    "9223372036854775807",
    "-9223372036854775808",
    "99999999999999999999",
    "nan",
    "inf",
    "",
    "abc",
    "\xFF",
    "3\r",
    "2\0x"s,
    "Gr\xC3\xBC\xC3\x9F"
    "e",
    "1.5",
    "-0",
};

// ClampedSeconds: display prompt durations of at most a few hundredths of a second; hostile
// values read as 0 or as negative (no wait). "1e308" would hold the helper for years.
const std::vector<std::string> kClampedSeconds = {
    "0",
    "-1",
    "0.01",
    "0.02",
    "-3",
    "",
    "nan",
    "inf",
    "-inf",
    "1e999",
    "-1e999",
    "-1e308",
    "abc",
    "\xFF",
    "0.01\r",
    "Gr\xC3\xBC\xC3\x9F"
    "e",
    "1e-300",
    "-0",
    "\0"s,
};

const std::vector<std::string> kFittingBools = {"True", "False", "true", "False", "1", "0"};

std::string Decimal(Random& rng, int64_t from, int64_t to) {
    const int64_t whole = from + static_cast<int64_t>(rng.Below(static_cast<uint64_t>(to - from + 1)));
    std::string text = std::to_string(whole);
    if (rng.Percent(40)) text += "." + std::to_string(rng.Below(100));
    return text;
}

}  // namespace

uint64_t Random::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

CommandStream::CommandStream(uint64_t seed, std::vector<Word> vocabulary, std::string lineEnd)
    : rng_(seed), vocabulary_(std::move(vocabulary)), lineEnd_(std::move(lineEnd)) {
    for (const Word& word : vocabulary_) totalWeight_ += word.weight;
}

std::string CommandStream::NextLine() {
    const uint64_t roll = rng_.Below(1000);
    if (roll < 30) return WithoutLineEnd(Garbage(1 + rng_.Below(120)));
    if (roll < 33) return WithoutLineEnd(Huge());
    if (roll < 43) return rng_.Percent(50) ? "" : std::string(1 + rng_.Below(3), ' ');
    if (roll < 63) {
        // A word no dispatcher knows, with or without arguments.
        std::string line = Garbage(1 + rng_.Below(12));
        for (uint64_t i = rng_.Below(3); i > 0; --i) line += " " + Hostile();
        return WithoutLineEnd(line);
    }
    return WithoutLineEnd(VocabularyLine());
}

std::string CommandStream::VocabularyLine() {
    int pick = static_cast<int>(rng_.Below(static_cast<uint64_t>(totalWeight_)));
    const Word* chosen = &vocabulary_.front();
    for (const Word& word : vocabulary_) {
        if (pick < word.weight) {
            chosen = &word;
            break;
        }
        pick -= word.weight;
    }
    std::string line = chosen->word;
    if (rng_.Percent(8)) {
        // The word as another peer might spell it.
        switch (rng_.Below(7)) {
            case 0:
                for (char& c : line) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                break;
            case 1:
                for (char& c : line) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                break;
            case 2:
                line += "\r";
                break;
            case 3:
                line = " " + line;
                break;
            case 4:
                line += "\0"s;
                break;
            case 5:
                line += "\t";
                break;
            default:
                line.pop_back();
                break;
        }
    }
    // The helpers cut arguments at single blanks, so a double blank, a blank inside a value or an
    // extra word where an argument is missing moves values into later places. Where a later place
    // is a clamped one, a hostile value could land there and ask for a wait of years: such words
    // keep every value in its own place. So does a value that would form a message end with the
    // blank in front of it ("<vx|vx>"): cutting that end out would take the blank with it.
    bool guarded = false;
    for (const Argument& argument : chosen->arguments) {
        guarded = guarded || argument.kind == Kind::ClampedCount || argument.kind == Kind::ClampedSeconds;
    }
    const std::string separator = !guarded && rng_.Percent(3) ? "  " : " ";
    bool complete = true;
    for (const Argument& argument : chosen->arguments) {
        if (rng_.Percent(8)) {
            complete = false;  // this and the following arguments missing
            break;
        }
        std::string value = ArgumentValue(argument);
        if (guarded && argument.kind != Kind::Words) {
            std::erase(value, ' ');
            if ((" " + value).find(lineEnd_) != std::string::npos) value = "x";
        }
        line += separator + value;
    }
    if (complete && rng_.Percent(8)) {
        for (uint64_t extra = 1 + rng_.Below(3); extra > 0; --extra) line += " " + Hostile();
    }
    return line;
}

std::string CommandStream::ArgumentValue(const Argument& argument) {
    switch (argument.kind) {
        case Kind::ClampedCount:
            return rng_.Pick(kClampedCounts);
        case Kind::ClampedSeconds:
            return rng_.Pick(kClampedSeconds);
        case Kind::PatchList:
            return PatchListText();
        default:
            break;
    }
    if (rng_.Percent(35)) return Hostile();
    switch (argument.kind) {
        case Kind::Bool:
            return rng_.Pick(kFittingBools);
        case Kind::Integer:
            return std::to_string(rng_.Below(6));
        case Kind::Number:
            return Decimal(rng_, -10, 400);
        case Kind::Words: {
            std::string words;
            for (uint64_t n = 1 + rng_.Below(4); n > 0; --n) {
                if (!words.empty()) words += " ";
                words +=
                    argument.fitting.empty() || rng_.Percent(20) ? Hostile() : rng_.Pick(argument.fitting);
            }
            return words;
        }
        default:
            return argument.fitting.empty() ? Hostile() : rng_.Pick(argument.fitting);
    }
}

std::string CommandStream::Hostile() {
    const uint64_t roll = rng_.Below(100);
    if (roll < 2) return Huge();
    if (roll < 12) return Garbage(1 + rng_.Below(16));
    return rng_.Pick(kHostile);
}

// Some KB to some hundred KB: digits (numbers far beyond any range), letters, multi-byte UTF-8
// or raw bytes.
std::string CommandStream::Huge() {
    static const size_t kSizes[] = {4 << 10, 64 << 10, 300 << 10};
    const size_t size = kSizes[rng_.Below(3)];
    switch (rng_.Below(4)) {
        case 0:
            return std::string(size, '9');
        case 1:
            return std::string(size, 'W');
        case 2: {
            std::string text;
            while (text.size() < size) text += "\xC3\xA9";
            return text;
        }
        default:
            return Garbage(size);
    }
}

std::string CommandStream::Garbage(size_t length) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(rng_.Below(256));
    return bytes;
}

// Mostly a Base64 patch list of at most three patches (a long list is a long wait), with
// coordinates inside and outside the table and of the wrong JSON type; else Base64 of what is
// no patch list (other JSON, deep nesting, bytes), or text that is no Base64 at all.
std::string CommandStream::PatchListText() {
    const uint64_t roll = rng_.Below(100);
    if (roll < 60) {
        static const std::vector<std::string> kOddCoordinates = {
            "-5", "1e30", "-1e30", "\"12\"", "null", "true", "[]", "{}", "1e400", "340.0001", "0"};
        const auto coordinate = [this] {
            return rng_.Percent(70) ? Decimal(rng_, 0, 250) : rng_.Pick(kOddCoordinates);
        };
        std::string json = "{";
        for (uint64_t patch = 1 + rng_.Below(3); patch > 0; --patch) {
            if (json.size() > 1) json += ",";
            json += "\"p" + std::to_string(rng_.Below(3)) + "\":";
            if (rng_.Percent(10)) {
                json += rng_.Percent(50) ? "3" : "\"x\"";
            } else if (rng_.Percent(10)) {
                json += "{\"Y\":" + coordinate() + "}";
            } else {
                json += "{\"X\":" + coordinate() + ",\"Y\":" + coordinate() + "}";
            }
        }
        json += "}";
        return rt::Base64Encode(json);
    }
    if (roll < 70) {
        static const std::vector<std::string> kOtherJson = {
            "[1,2]", "3", "\"s\"", "null", "{", "", "{\"a\":}", "{\"\xFF\":{}}", "{\"p\":{\"X\":1,\"Y\":2}"};
        return rt::Base64Encode(rng_.Pick(kOtherJson));
    }
    if (roll < 73) {
        // Nesting far deeper than any list: the reader must refuse it without running out of stack.
        const size_t depth = rng_.Percent(50) ? 30000 : 3000;
        return rt::Base64Encode(std::string(depth, rng_.Percent(50) ? '[' : '{'));
    }
    if (roll < 85) return rt::Base64Encode(Garbage(1 + rng_.Below(rng_.Percent(10) ? 100000 : 64)));
    return Hostile();
}

std::string CommandStream::WithoutLineEnd(std::string text) const {
    for (size_t at = text.find(lineEnd_); at != std::string::npos;) {
        text.erase(at, lineEnd_.size());
        // The bytes either side of the cut may form a new end that starts before it.
        at = text.find(lineEnd_, at >= lineEnd_.size() ? at - lineEnd_.size() + 1 : 0);
    }
    return text;
}

std::string Printable(std::string_view text, size_t limit) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown.push_back(static_cast<char>(byte));
        } else {
            shown += "\\x";
            shown.push_back(kHex[byte >> 4]);
            shown.push_back(kHex[byte & 0xF]);
        }
    }
    if (text.size() > limit) shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

}  // namespace soak
