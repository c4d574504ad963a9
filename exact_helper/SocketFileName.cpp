/*
 * Builds the socket file name from $SENVOLA_IPC_DOMAIN, using it only when it is a plain
 * reverse-domain name and the default domain otherwise.
 */
#include "exact_helper/SocketFileName.h"

#include <cstdlib>

namespace exact {

bool IsReverseDomainName(std::string_view name) {
    if (name.empty()) return false;
    size_t labelLength = 0;
    for (char c : name) {
        if (c == '.') {
            // An empty label, as in "com..x" or a leading dot, refuses the whole name.
            if (labelLength == 0) return false;
            labelLength = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            ++labelLength;
        } else {
            return false;
        }
    }
    // A trailing dot leaves the last label empty, so "com.x." is refused too.
    return labelLength > 0;
}

std::string SocketFileName() {
    const char* configured = std::getenv("SENVOLA_IPC_DOMAIN");
    std::string domain =
        configured && IsReverseDomainName(configured) ? configured : std::string(kDefaultIpcDomain);
    return domain + ".VXeXactIPC";
}

}  // namespace exact
