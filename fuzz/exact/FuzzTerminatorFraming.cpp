// Received bytes give the same messages however the packets split them, a message longer than the
// bound comes out as one dropped message of its size, and the bytes held never grow beyond the
// bound. A text made safe loses its terminators and nothing else, holds none afterwards and stays
// as it is when it had none. Framed texts come back as exactly those.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/i1io/Packets.h"
#include "runtime/MessageLink.h"

namespace {

using fuzzing::Require;
using rt::kMessageTerminator;

// Small enough for the fuzzer's inputs to cross it.
constexpr size_t kBound = 64;

std::string Taken(const rt::MessageLink::Message& message) {
    return message.dropped ? "dropped " + std::to_string(message.size) : message.text;
}

// The messages in the whole stream, by plain comparison at every position; "dropped <n>" stands
// for a message beyond the bound.
std::vector<std::string> MessagesIn(std::string_view stream, std::string& rest) {
    std::vector<std::string> messages;
    size_t start = 0;
    for (size_t at = 0; at + kMessageTerminator.size() <= stream.size();) {
        if (stream.compare(at, kMessageTerminator.size(), kMessageTerminator) == 0) {
            const size_t length = at - start;
            messages.push_back(length > kBound ? "dropped " + std::to_string(length)
                                               : std::string(stream.substr(start, length)));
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

    rt::MessageLink link(rt::Framing::Terminator, kBound);
    std::vector<std::string> messages;
    for (const std::string& packet : packets) {
        link.Receive(packet);
        // Beyond the bound only the last bytes stay, where a terminator may be starting.
        Require(link.PartialBytes() < kBound + kMessageTerminator.size());
        while (auto message = link.Next()) messages.push_back(Taken(*message));
    }
    Require(messages == expected);
    Require(rest.size() > kBound || link.PartialBytes() == rest.size());

    const std::string safe = link.Safe(whole);
    Require(safe == SafeByRepeatedReplacement(whole));
    Require(safe.find(kMessageTerminator) == std::string::npos);
    Require(link.Safe(safe) == safe);
    if (expected.empty()) Require(safe == whole);

    // The packets serve as the texts of messages sent one after the other, the first two also as
    // the words of one message.
    std::string stream;
    for (const std::string& text : packets) stream += link.Framed({text});
    const std::string a = packets.size() > 0 ? packets[0] : "";
    const std::string b = packets.size() > 1 ? packets[1] : "";
    stream += link.Framed({a, b});
    // Bounded by the whole stream, so nothing in it is dropped.
    rt::MessageLink peer(rt::Framing::Terminator, stream.size());
    peer.Receive(stream);
    for (const std::string& text : packets) {
        const auto message = peer.Next();
        Require(message && !message->dropped && message->text == link.Safe(text));
    }
    const auto joined = peer.Next();
    Require(joined && joined->text == link.Safe(a + " " + b));
    Require(!peer.Next() && peer.PartialBytes() == 0);
    return 0;
}
