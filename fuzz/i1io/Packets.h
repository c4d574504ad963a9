#pragma once
// What both links' framing targets share: the received bytes cut into packets of lengths the
// fuzzer picks, and a failed property as a crash the fuzzer keeps.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzing {

inline void Require(bool condition) {
    if (!condition) std::abort();
}

// Each packet's length comes from the end of the input, its bytes from the front; an input of
// plain text without lengths behind it arrives in one packet.
inline std::vector<std::string> Packets(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> packets;
    while (input.remaining_bytes() > 0) {
        const auto length = input.ConsumeIntegral<uint8_t>();
        packets.push_back(input.ConsumeBytesAsString(length));
    }
    return packets;
}

inline std::string Joined(const std::vector<std::string>& packets) {
    std::string whole;
    for (const std::string& packet : packets) whole += packet;
    return whole;
}

}  // namespace fuzzing
