// A tiny stand-in helper for the host link tests: connects to $TMPDIR/<socket name>, announces
// itself with "SocketConnected" and answers each message it receives:
//   "burst"            -> "one", "two", "three" in a single write
//   "split"            -> "split-message" written in two pieces with a pause between them
//   "syslog"           -> one system-log entry through each of syslog, vsyslog and __syslog_chk,
//                         then "Logged"
//   "print <text>"     -> <text> on standard output, then "Printed"
//   "huge <n>"         -> a message of n bytes, then "after"
//   "flood", "stream"  -> messages, or bytes without a message end, for ever
//   "exit <n>"         -> ends with exit status n
//   anything else      -> "Echo <message>"
// At the end of the connection it prints "eof" and exits 0. Usage: FakeHelper line|terminator <name>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/hostlink/HostLink.h"

extern "C" void __syslog_chk(int priority, int flag, const char* format, ...);

namespace {

int gSocket = -1;
std::string_view gEnd;

void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(gSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) std::exit(3);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void Reply(const std::string& message) { WriteAll(message + std::string(gEnd)); }

void LogThroughVsyslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsyslog(priority, format, args);
    va_end(args);
}

void Handle(const std::string& message) {
    if (message == "burst") {
        Reply("one" + std::string(gEnd) + "two" + std::string(gEnd) + "three");
    } else if (message == "split") {
        std::string whole = "split-message" + std::string(gEnd);
        size_t half = whole.size() - gEnd.size() / 2 - 1;  // cuts the message end too
        WriteAll(whole.substr(0, half));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        WriteAll(whole.substr(half));
    } else if (message == "syslog") {
        openlog("FakeHelper", 0, LOG_USER);
        syslog(LOG_ALERT, "alert %d", 1);
        errno = ENOENT;
        LogThroughVsyslog(LOG_CRIT | LOG_USER, "missing: %m, 100%%");
        __syslog_chk(LOG_INFO, 1, "%s", "checked");
        closelog();
        Reply("Logged");
    } else if (message.starts_with("print ")) {
        std::printf("%s\n", message.substr(6).c_str());
        std::fflush(stdout);
        Reply("Printed");
    } else if (message == "flood") {
        for (;;) Reply("x");
    } else if (message == "stream") {
        std::string chunk(4096, 'y');
        for (;;) WriteAll(chunk);
    } else if (message.starts_with("huge ")) {
        const std::string chunk(1 << 16, 'z');
        for (size_t left = std::strtoull(message.c_str() + 5, nullptr, 10); left > 0;) {
            const size_t piece = std::min(left, chunk.size());
            WriteAll(std::string_view(chunk).substr(0, piece));
            left -= piece;
        }
        WriteAll(gEnd);
        Reply("after");
    } else if (message.starts_with("exit ")) {
        std::exit(std::atoi(message.c_str() + 5));
    } else {
        Reply("Echo " + message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: FakeHelper line|terminator <socket name>\n");
        return 2;
    }
    auto framing = std::string(argv[1]) == "line" ? hostlink::Framing::Line : hostlink::Framing::Terminator;
    gEnd = hostlink::FramingEnd(framing);
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + argv[2];

    gSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(gSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::printf("connect failed\n");
        return 4;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    Reply("SocketConnected");

    rt::MessageLink link(framing, hostlink::Host::kMaxHelperMessageBytes);
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(gSocket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        link.Receive(std::string_view(buffer, static_cast<size_t>(n)));
        while (auto message = link.Next()) Handle(message->text);
    }
    std::printf("eof\n");
    return 0;
}
