#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/hostlink/Fd.h"
#include "tools/hostlink/HostLink.h"

namespace hostlink {

using detail::CloseFd;
using detail::ThrowErrno;
using Clock = std::chrono::steady_clock;

namespace {

// How long a send waits for the helper to take any more of its bytes.
constexpr std::chrono::milliseconds kSendTimeout{5000};

bool FitsSocketPath(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

// A private folder (mode 0700) under $TMPDIR, or /tmp when $TMPDIR is unset or too long to hold
// the socket path.
std::string MakePrivateFolder(const std::string& socketFileName) {
    const char* tmp = ::getenv("TMPDIR");
    std::vector<std::string> bases;
    if (tmp && *tmp) bases.emplace_back(tmp);
    bases.emplace_back("/tmp");
    for (auto& base : bases) {
        std::string pattern = base + "/shl.XXXXXX";
        if (!FitsSocketPath(pattern + "/" + socketFileName)) continue;
        if (::mkdtemp(pattern.data())) return pattern;
    }
    throw std::runtime_error("cannot make a private folder for the socket " + socketFileName);
}

}  // namespace

Host::Host(Framing framing, std::string socketFileName, bool listen, std::string folder)
    : framing_(framing), socketFileName_(std::move(socketFileName)), link_(framing, kMaxMessageBytes) {
    detail::IgnoreSigpipe();
    if (folder.empty()) {
        folder_ = MakePrivateFolder(socketFileName_);
        ownsFolder_ = true;
    } else {
        folder_ = std::move(folder);
    }
    std::string path = SocketPath();
    if (!FitsSocketPath(path)) throw std::runtime_error("socket path too long: " + path);
    if (!listen) return;

    // A socket file left behind by an earlier run would make bind fail; anything else is kept.
    struct stat st {};
    if (!ownsFolder_ && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());

    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) ThrowErrno("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        int saved = errno;
        CloseFd(listenFd_);
        if (ownsFolder_) ::rmdir(folder_.c_str());
        errno = saved;
        ThrowErrno("listen on " + path);
    }
}

Host::~Host() {
    helper_.reset();
    CloseFd(connection_);
    if (listenFd_ >= 0) {
        CloseFd(listenFd_);
        ::unlink(SocketPath().c_str());
    }
    if (ownsFolder_) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string Host::SocketPath() const { return folder_ + "/" + socketFileName_; }

ChildProcess& Host::StartHelper(const std::string& binary, const std::vector<std::string>& args,
                                std::map<std::string, std::string> extraEnv) {
    extraEnv.try_emplace("TMPDIR", folder_);
    helper_.reset();
    helper_ = std::make_unique<ChildProcess>(binary, args, std::move(extraEnv));
    return *helper_;
}

ChildProcess& Host::Helper() {
    if (!helper_) throw std::logic_error("no helper was started");
    return *helper_;
}

int Host::InputFd() const {
    if (connection_ >= 0) return connection_;
    if (!accepted_ && listenFd_ >= 0) return listenFd_;
    return -1;
}

void Host::ProcessInput() {
    if (!accepted_ && listenFd_ >= 0) Accept();
    if (connection_ >= 0) Read();
}

void Host::Accept() {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // nothing pending (or a connection that vanished before the accept)
    // The socket may lie in a folder others can reach: only a peer of our own user is the helper.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    connection_ = fd;
    accepted_ = true;
}

void Host::Read() {
    char buffer[65536];
    // Bounded, so that a helper that never stops writing cannot keep a timed wait from ending.
    for (int reads = 0; reads < 16; ++reads) {
        ssize_t n = ::recv(connection_, buffer, sizeof buffer, 0);
        if (n > 0) {
            link_.Receive(std::string_view(buffer, static_cast<size_t>(n)));
            while (auto message = link_.Next()) {
                if (message->dropped) {
                    Dropped(message->size);
                    continue;
                }
                transcript_.push_back(message->text);
                if (listener_) listener_(message->text);
                unread_.push_back(std::move(message->text));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        EndConnection();  // end of stream or a failed connection
        return;
    }
}

void Host::Dropped(size_t size) {
    if (dropListener_) {
        dropListener_(size);
    } else {
        std::fprintf(stderr, "hostlink: a message of %zu bytes from the helper was dropped\n", size);
    }
}

void Host::EndConnection() {
    CloseFd(connection_);
    ended_ = true;
}

bool Host::WaitInput(Clock::time_point deadline) {
    int fd = InputFd();
    if (fd < 0) return false;
    int ready = detail::PollUntil(fd, POLLIN, deadline);
    if (ready <= 0) return false;
    ProcessInput();
    return true;
}

bool Host::WaitForConnection(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!accepted_ && WaitInput(deadline) && Clock::now() < deadline) {
    }
    return accepted_;
}

// Sent as given, so a test can send any text; only the end is added.
void Host::Send(std::string_view message) {
    std::string bytes;
    bytes.reserve(message.size() + link_.End().size());
    bytes.append(message).append(link_.End());
    SendRaw(bytes);
}

void Host::SendRaw(std::string_view bytes) {
    auto deadline = Clock::now() + kSendTimeout;
    while (!bytes.empty()) {
        if (connection_ < 0) throw std::runtime_error("no connection to the helper");
        ssize_t n = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            // The bound is on a helper that takes nothing, not on the length of the message: a
            // long one to a busy helper goes as long as the helper keeps reading.
            deadline = Clock::now() + kSendTimeout;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            int saved = errno;
            EndConnection();
            errno = saved;
            ThrowErrno("send to the helper");
        }
        // Keep taking the helper's messages meanwhile: it may itself be blocked writing to us.
        int ready = detail::PollUntil(connection_, POLLIN | POLLOUT, deadline);
        if (ready == 0) throw std::runtime_error("the helper does not read its socket");
        if (ready < 0) ThrowErrno("poll");
        if (ready & (POLLIN | POLLHUP | POLLERR)) Read();
    }
}

std::optional<std::string> Host::NextMessage(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (unread_.empty()) {
        bool more = WaitInput(deadline);
        if (!unread_.empty()) break;
        if (!more || Clock::now() >= deadline) return std::nullopt;
    }
    std::string message = std::move(unread_.front());
    unread_.pop_front();
    return message;
}

std::optional<std::vector<std::string>> Host::MessagesUntil(std::string_view prefix,
                                                            std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    std::vector<std::string> read;
    for (;;) {
        auto message = NextMessage(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero())));
        if (!message) return std::nullopt;
        read.push_back(std::move(*message));
        if (read.back().starts_with(prefix)) return read;
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

bool Host::WaitForClose(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!ended_ && WaitInput(deadline) && Clock::now() < deadline) {
    }
    return ended_;
}

void Host::CloseConnection() {
    if (connection_ >= 0) EndConnection();
}

}  // namespace hostlink
