/*
 * Provides the listening end of a Unix-domain stream socket for client tests, in a fresh folder
 * made by mkdtemp, either in this process or in a forked child that runs as another user. The
 * constructor only picks the folder and socket path, so Listen or ListenAsUser must run before
 * Accept can return a connection. The child and the parent share two pipes: one tells the parent
 * the child is listening, and the other keeps the child alive until StopListening closes its write
 * end. The destructor closes the connection and the listener, reaps any child, then removes the
 * socket file and the folder.
 */
#include "TestListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/LocalSocket.h"

namespace rt::test {

namespace {

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Returns a bound, listening, close-on-exec socket or -1, closing the socket itself when bind or
// listen fails so that no descriptor is left open.
int ListeningSocket(const std::string& path, int backlog) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_un address = AddressOf(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A poll interrupted by a signal is retried, so the signal is not taken for a timeout; readiness
// also covers hang-up and error, which poll always reports.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace

TestListener::TestListener() {
    std::string pattern = LocalSocket::TemporaryFolder() + "/senvola-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    folder_ = pattern;
    path_ = folder_ + "/SenvolaI1IO";
}

TestListener::~TestListener() {
    CloseAccepted();
    StopListening();
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
}

void TestListener::Listen(int backlog) {
    listenFd_ = ListeningSocket(path_, backlog);
    if (listenFd_ < 0) throw std::runtime_error("cannot listen");
}

// The folder goes to the target user first, because the child has already dropped its ids by the
// time it creates the socket file in it.
void TestListener::ListenAsUser(uid_t uid, gid_t gid) {
    if (::chown(folder_.c_str(), uid, gid) != 0) throw std::runtime_error("cannot hand the folder over");
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("no pipe");
    child_ = ::fork();
    if (child_ == 0) {
        // Only plain system calls from here: the child of a threaded process.
        ::close(ready[0]);
        ::close(release[1]);
        // Group ids are set before user ids, since after setresuid gives up root the process may
        // no longer change its group; exit codes 2 to 4 tell which step failed.
        if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
        const int fd = ListeningSocket(path_, 8);
        if (fd < 0) ::_exit(3);
        const char ok = 'k';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(4);
        // Keep listening until the test lets go (or gives up on us).
        WaitFor(release[0], POLLIN, 20000);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // The child waits on the read end of this pipe, so closing this write end in StopListening
    // gives it end of stream and lets it exit.
    childPipe_ = release[1];
    char ok = 0;
    // If the child exits early, the write end of ready closes, so poll returns at once and read
    // gets 0 rather than 'k'; a failed start does not take the full 5 seconds.
    const bool listening = WaitFor(ready[0], POLLIN, 5000) && ::read(ready[0], &ok, 1) == 1 && ok == 'k';
    ::close(ready[0]);
    if (!listening) {
        StopListening();
        throw std::runtime_error("the other user's listener did not start");
    }
}

void TestListener::StopListening() {
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    if (child_ > 0) {
        ::close(childPipe_);
        childPipe_ = -1;
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
    }
}

int TestListener::Accept(int timeoutMs) {
    if (listenFd_ < 0 || !WaitFor(listenFd_, POLLIN, timeoutMs)) return -1;
    // Only one accepted connection is owned at a time, so the previous one is closed before
    // accepting the next.
    CloseAccepted();
    acceptedFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    return acceptedFd_;
}

void TestListener::CloseAccepted() {
    if (acceptedFd_ >= 0) ::close(acceptedFd_);
    acceptedFd_ = -1;
}

std::string TestListener::ReadExactly(int fd, size_t n, int timeoutMs) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (data.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitFor(fd, POLLIN, static_cast<int>(left.count()))) break;
        // The deadline covers the whole read, not each wait, and each recv asks only for the bytes
        // still missing, so nothing past byte n is consumed: with n = 10 and 4 bytes already read,
        // it asks for 6.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - data.size()), 0);
        if (got <= 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    return data;
}

bool TestListener::WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in
        // the test process.
        const ssize_t sent = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

// Data still arriving is read and dropped; the timeout applies to each wait, so a peer that keeps
// sending keeps this loop going.
bool TestListener::SeesEndOfStream(int fd, int timeoutMs) {
    char buffer[4096];
    while (WaitFor(fd, POLLIN, timeoutMs)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return true;
    }
    return false;
}

}  // namespace rt::test
