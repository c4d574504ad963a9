// Received bytes give the same messages however the packets split them, although a search never
// looks at the same bytes twice. A text made safe loses its terminators and nothing else, holds
// none afterwards and stays as it is when it had none. Framed texts come back as exactly those.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exact_helper/MessageFraming.h"
#include "fuzz/i1io/Packets.h"

namespace {

using exact::kMessageTerminator;
using fuzzing::Require;

// Takes every complete message the way the link does: the search resumes where the last one
// proved that no terminator can start, and a message leaves the buffer with its terminator.
struct Receiver {
    std::string buffer;
    size_t searched = 0;
    std::vector<std::string> messages;

    void Arrive(std::string_view packet) {
        buffer += packet;
        for (;;) {
            const size_t position = exact::FindTerminator(buffer, std::min(searched, buffer.size()));
            if (position == std::string::npos) {
                searched = exact::SearchedWithoutTerminator(buffer);
                Require(searched <= buffer.size());
                return;
            }
            Require(position + kMessageTerminator.size() <= buffer.size());
            searched = 0;
            messages.push_back(buffer.substr(0, position));
            buffer.erase(0, position + kMessageTerminator.size());
        }
    }
};

// The messages in the whole stream, by plain comparison at every position.
std::vector<std::string> MessagesIn(std::string_view stream, std::string& rest) {
    std::vector<std::string> messages;
    size_t start = 0;
    for (size_t at = 0; at + kMessageTerminator.size() <= stream.size();) {
        if (stream.compare(at, kMessageTerminator.size(), kMessageTerminator) == 0) {
            messages.emplace_back(stream.substr(start, at - start));
            at += kMessageTerminator.size();
            start = at;
        } else {
            ++at;
        }
    }
    rest = stream.substr(start);
    return messages;
}

// The safe form by the rule itself: replace any terminator by a blank until none is left. The
// terminator does not overlap itself, so the order of the replacements cannot matter.
std::string SafeByRepeatedReplacement(std::string text) {
    for (size_t at; (at = text.find(kMessageTerminator)) != std::string::npos;) {
        text.replace(at, kMessageTerminator.size(), " ");
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> packets = fuzzing::Packets(data, size);
    const std::string whole = fuzzing::Joined(packets);
    std::string rest;
    const std::vector<std::string> expected = MessagesIn(whole, rest);

    Receiver receiver;
    for (const std::string& packet : packets) receiver.Arrive(packet);
    Require(receiver.messages == expected);
    Require(receiver.buffer == rest);

    const std::string safe = exact::WithoutTerminator(whole);
    Require(safe == SafeByRepeatedReplacement(whole));
    Require(safe.find(kMessageTerminator) == std::string::npos);
    Require(exact::WithoutTerminator(safe) == safe);
    if (expected.empty()) Require(safe == whole);

    // The packets serve as the texts of messages sent one after the other.
    std::string stream;
    for (const std::string& text : packets) stream += exact::FramedMessage(text);
    Receiver peer;
    peer.Arrive(stream);
    Require(peer.buffer.empty() && peer.messages.size() == packets.size());
    for (size_t i = 0; i < packets.size(); ++i)
        Require(peer.messages[i] == exact::WithoutTerminator(packets[i]));
    return 0;
}
