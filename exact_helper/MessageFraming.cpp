#include "exact_helper/MessageFraming.h"

#include <cstdlib>

namespace exact {

std::string WithoutTerminator(std::string_view text) {
    if (text.find(kMessageTerminator) == std::string_view::npos) return std::string(text);
    // Checking the end of what has been written so far catches a terminator that a replacement
    // blank completes with the bytes after it, and keeps the pass linear.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (out.size() >= kMessageTerminator.size() &&
            std::string_view(out).substr(out.size() - kMessageTerminator.size()) == kMessageTerminator) {
            out.resize(out.size() - kMessageTerminator.size());
            out.push_back(' ');
        }
    }
    return out;
}

std::string FramedMessage(std::string_view text) {
    // The terminator shares no prefix with its own suffix, so a safe text followed by it holds
    // exactly one terminator, at the end.
    std::string framed = WithoutTerminator(text);
    framed.append(kMessageTerminator);
    return framed;
}

size_t FindTerminator(std::string_view bytes, size_t from) { return bytes.find(kMessageTerminator, from); }

size_t SearchedWithoutTerminator(std::string_view bytes) {
    const size_t tail = kMessageTerminator.size() - 1;
    return bytes.size() > tail ? bytes.size() - tail : 0;
}

bool IsReverseDomainName(std::string_view name) {
    if (name.empty()) return false;
    size_t labelLength = 0;
    for (char c : name) {
        if (c == '.') {
            if (labelLength == 0) return false;
            labelLength = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            ++labelLength;
        } else {
            return false;
        }
    }
    return labelLength > 0;
}

std::string SocketFileName() {
    const char* configured = std::getenv("SENVOLA_IPC_DOMAIN");
    std::string domain =
        configured && IsReverseDomainName(configured) ? configured : std::string(kDefaultIpcDomain);
    return domain + ".VXeXactIPC";
}

}  // namespace exact
