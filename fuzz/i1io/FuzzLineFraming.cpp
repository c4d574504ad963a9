// Received bytes are cut into the same lines however the packets split them, a line longer than
// the bound comes out as one dropped message of its size; a cleaned line carries no line end and
// no blank or tab at either end, and loses nothing else; an outgoing message, whatever its words
// hold, is exactly one line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/i1io/Packets.h"
#include "runtime/MessageLink.h"

namespace {

using fuzzing::Require;

// Small enough for the fuzzer's inputs to cross it.
constexpr size_t kBound = 64;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What the line cleaning must give: every byte but the line ends, in order, without the blanks
// and tabs at both ends.
std::string ExpectedCleanLine(std::string_view raw) {
    std::string kept;
    for (char c : raw) {
        if (!IsLineEnd(c)) kept.push_back(c);
    }
    size_t begin = 0;
    size_t end = kept.size();
    while (begin < end && IsBlank(kept[begin])) ++begin;
    while (end > begin && IsBlank(kept[end - 1])) --end;
    return kept.substr(begin, end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> packets = fuzzing::Packets(data, size);
    const std::string whole = fuzzing::Joined(packets);
    // "dropped <n>" stands for a line beyond the bound.
    std::vector<std::string> expected;
    std::string rest;
    for (char c : whole) {
        if (c != '\n') {
            rest.push_back(c);
            continue;
        }
        expected.push_back(rest.size() > kBound ? "dropped " + std::to_string(rest.size()) : rest);
        rest.clear();
    }

    rt::MessageLink link(rt::Framing::Line, kBound);
    std::vector<std::string> lines;
    for (const std::string& packet : packets) {
        link.Receive(packet);
        Require(link.PartialBytes() <= kBound + packet.size());
        while (auto message = link.Next()) {
            lines.push_back(message->dropped ? "dropped " + std::to_string(message->size) : message->text);
        }
    }
    Require(lines == expected);
    Require(rest.size() > kBound || link.PartialBytes() == rest.size());

    for (const std::string& raw : lines) {
        const std::string line = link.Cleaned(raw);
        Require(line == ExpectedCleanLine(raw));
        Require(line.find_first_of("\r\n") == std::string::npos);
        Require(line.empty() || (!IsBlank(line.front()) && !IsBlank(line.back())));
    }

    // The first packets serve as the words of a message.
    const std::string a = packets.size() > 0 ? packets[0] : "";
    const std::string b = packets.size() > 1 ? packets[1] : "";
    const std::string framed = link.Framed({a, b});
    Require(framed.find('\n') == framed.size() - 1);
    Require(framed.find('\r') == std::string::npos);
    Require(framed.size() == a.size() + 1 + b.size() + 1);
    return 0;
}
