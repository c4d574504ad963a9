#pragma once
// Framing of the link to the main application: every message, in both directions, ends with a
// fixed terminator; the stream carries no other structure.

#include <cstddef>
#include <string>
#include <string_view>

namespace exact {

// The leading blank belongs to the terminator: "Quit <vx|vx>" carries the message "Quit".
inline constexpr std::string_view kMessageTerminator = " <vx|vx>";

// The text with every occurrence of the terminator replaced by one blank, also those that a
// replacement itself would bring together, so that no text can end or forge a message early.
std::string WithoutTerminator(std::string_view text);

// The bytes that go on the socket for one message: its text, made safe, then the terminator.
std::string FramedMessage(std::string_view text);

// Byte position of the first terminator at or after `from`, or npos.
size_t FindTerminator(std::string_view bytes, size_t from = 0);

// How many leading bytes of `bytes` are known to hold no start of a terminator, once a search
// has found none: a terminator that is still arriving can only begin in the last few bytes.
size_t SearchedWithoutTerminator(std::string_view bytes);

// Name of the socket file in the temporary folder: "<domain>.VXeXactIPC". The domain is shared
// with the main application through $SENVOLA_IPC_DOMAIN; a value that is not a plain
// reverse-domain name (labels of letters, digits and hyphens joined by dots) falls back to the
// default, so the variable can never move the socket out of the temporary folder.
inline constexpr std::string_view kDefaultIpcDomain = "com.senvola";
std::string SocketFileName();
bool IsReverseDomainName(std::string_view name);

}  // namespace exact
