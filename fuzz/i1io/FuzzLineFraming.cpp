// Received bytes are cut into the same lines however the packets split them; a cleaned line
// carries no line end and no blank or tab at either end, and loses nothing else; an outgoing
// message, whatever its words hold, is exactly one line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/i1io/Packets.h"
#include "i1io_helper/LineFraming.h"

namespace {

using fuzzing::Require;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Takes every complete line the way the link does: the socket hands over what it has buffered,
// and a line leaves the buffer once it has been found.
struct Receiver {
    i1io::LineScanner scanner;
    std::string buffer;
    std::vector<std::string> lines;

    void Arrive(std::string_view packet) {
        buffer += packet;
        for (size_t end; (end = scanner.FindLineEnd(buffer)) != i1io::LineScanner::npos;) {
            Require(end > 0 && end <= buffer.size());
            lines.push_back(buffer.substr(0, end));
            buffer.erase(0, end);
            scanner.LineTaken();
        }
    }
};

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
    std::vector<std::string> expected;
    std::string rest;
    for (char c : whole) {
        rest.push_back(c);
        if (c == '\n') {
            expected.push_back(rest);
            rest.clear();
        }
    }

    Receiver receiver;
    for (const std::string& packet : packets) receiver.Arrive(packet);
    Require(receiver.lines == expected);
    Require(receiver.buffer == rest);

    for (const std::string& raw : receiver.lines) {
        const std::string line = i1io::CleanLine(raw);
        Require(line == ExpectedCleanLine(raw));
        Require(line.find_first_of("\r\n") == std::string::npos);
        Require(line.empty() || (!IsBlank(line.front()) && !IsBlank(line.back())));
    }

    // The packets serve as the words of a message; the link puts the line feed after it.
    const std::string line = i1io::OutgoingLine(packets) + "\n";
    Require(line.find('\n') == line.size() - 1);
    Require(line.find('\r') == std::string::npos);
    size_t wordBytes = packets.empty() ? 0 : packets.size() - 1;
    for (const std::string& word : packets) wordBytes += word.size();
    Require(line.size() == wordBytes + 1);
    return 0;
}
