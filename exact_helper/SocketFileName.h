#pragma once
// Name of the socket file of the link to the main application, in the temporary folder.

#include <string>
#include <string_view>

namespace exact {

// "<domain>.VXeXactIPC". The domain is shared with the main application through
// $SENVOLA_IPC_DOMAIN; a value that is not a plain reverse-domain name (labels of letters, digits
// and hyphens joined by dots) falls back to the default, so the variable can never move the
// socket out of the temporary folder.
inline constexpr std::string_view kDefaultIpcDomain = "com.senvola";
std::string SocketFileName();
bool IsReverseDomainName(std::string_view name);

}  // namespace exact
