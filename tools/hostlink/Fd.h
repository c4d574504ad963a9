// Small descriptor helpers shared by the host link sources.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>

namespace hostlink::detail {

inline void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

[[noreturn]] inline void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A peer that vanishes must show as an error of the write, never kill the host process.
inline void IgnoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Milliseconds left until the deadline, for poll(): 0 when it has passed, never negative.
inline int MillisLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left.count());
}

// poll() on one descriptor until it is ready or the deadline passes; retries on EINTR.
inline int PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, MillisLeft(deadline));
        if (n >= 0) return n == 0 ? 0 : p.revents;
        if (errno != EINTR) return -1;
    }
}

}  // namespace hostlink::detail
