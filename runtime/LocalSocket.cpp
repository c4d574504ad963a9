#include "runtime/LocalSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include "runtime/Application.h"
#include "runtime/EventLoop.h"
#include "runtime/StdIO.h"

namespace rt {

namespace {
constexpr int kFlushTimeoutMs = 5000;  // a main application that stops reading must not hang us
constexpr size_t kReadChunk = 64 * 1024;
// Short messages waiting to be sent share a buffer up to this size, so they go out in few sends;
// a longer one waits in its own, which goes as soon as it has been sent.
constexpr size_t kSharedQueueBytes = 64 * 1024;
}  // namespace

struct LocalSocket::Impl {
    enum class State { Idle, Connecting, Connected, Failed, Closed };

    explicit Impl(MessageLink& link) : receiver(link) {}

    LocalSocket* owner = nullptr;
    MessageLink& receiver;
    std::string path;
    int fd = -1;
    State state = State::Idle;
    // What waits to be sent, in order; the first `frontSent` bytes of the first have gone.
    std::deque<std::string> outq;
    size_t frontSent = 0;
    size_t queued = 0;  // bytes not sent yet
    bool readError = false;
    bool writeError = false;
    int lastError = 0;
    int watchId = -1;
    bool pendingConnected = false;
    bool announced = false;  // the connected event has been delivered
    bool pendingData = false;
    bool pendingError = false;
    bool deliveryScheduled = false;
    // The peer took nothing during the last whole wait for it, and nothing since.
    bool stalled = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    short WantedEvents() const {
        if (fd < 0) return 0;
        switch (state) {
            case State::Connecting:
                return POLLOUT;
            case State::Connected:
                // A full link reads nothing: the bytes wait in the operating system.
                return static_cast<short>((ReadingStopped() ? 0 : POLLIN) | (queued > 0 ? POLLOUT : 0));
            default:
                return 0;
        }
    }

    // What waits to be sent shares the read-ahead bound with what waits received.
    bool ReadingStopped() const { return receiver.Full(queued); }

    void UpdateWatch() {
        if (watchId >= 0) EventLoop::Main().SetWatchEvents(watchId, WantedEvents());
    }

    void Fail(int code) {
        if (state == State::Failed || state == State::Closed) return;
        lastError = code;
        state = State::Failed;
        pendingError = true;
        CloseFd();  // received bytes stay readable; nothing more goes to or comes from the peer
    }

    // Events never fire inside the call that caused them: they wait for event processing.
    void ScheduleDelivery() {
        if (deliveryScheduled) return;
        deliveryScheduled = true;
        std::weak_ptr<bool> guard = alive;
        Impl* self = this;
        EventLoop::Main().CallLater([guard, self] {
            if (guard.expired()) return;
            self->deliveryScheduled = false;
            self->Deliver();
        });
    }

    void Fire(const Handler& handler) {
        if (!handler) return;
        Handler copy = handler;  // the socket may be destroyed or re-wired by the handler
        copy(*owner);
    }

    void Deliver() {
        std::weak_ptr<bool> guard = alive;
        try {
            if (pendingConnected) {
                pendingConnected = false;
                announced = true;
                Fire(owner->OnConnected);
                if (guard.expired()) return;
            }
            if (pendingData) {
                pendingData = false;
                const MessageLink::Cursor first = receiver.FirstWaiting();
                try {
                    Fire(owner->OnDataAvailable);
                } catch (...) {
                    // The messages behind the one that failed are handed on without waiting for
                    // more bytes. A handler that took none would only fail the same way again.
                    if (!guard.expired() && receiver.HasWaiting() && receiver.FirstWaiting() != first)
                        pendingData = true;
                    throw;
                }
                if (guard.expired()) return;
            }
            if (pendingError) {
                pendingError = false;
                Fire(owner->OnError);
            }
        } catch (...) {
            // A failing handler must not swallow the events behind it (after a failure the watch
            // is gone, so nothing else would deliver them).
            if (!guard.expired() && (pendingConnected || pendingData || pendingError)) ScheduleDelivery();
            throw;
        }
    }

    bool PeerIsOwnUser() {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
        return credentials.uid == ::geteuid();
    }

    void BecomeConnected() {
        if (!PeerIsOwnUser()) {
            Fail(EACCES);
            return;
        }
        state = State::Connected;
        pendingConnected = true;
        UpdateWatch();
    }

    void FinishConnect() {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) {
            Fail(error);
        } else {
            BecomeConnected();
        }
    }

    // Moves what the operating system holds into the link, until the link is full.
    void ReceiveAvailable() {
        if (state != State::Connected) return;
        bool gotData = false;
        char chunk[kReadChunk];
        while (!ReadingStopped()) {
            ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                receiver.Receive(std::string_view(chunk, static_cast<size_t>(got)));
                gotData = true;
                continue;
            }
            if (got == 0) {
                Fail(ECONNRESET);  // end of stream: the main application has gone
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                readError = true;
                Fail(errno);
            }
            break;
        }
        if (gotData) pendingData = true;
        UpdateWatch();
    }

    // Sends as much of `data` as the socket takes now, with nothing queued before it; how much
    // was sent, or nothing on a socket failure.
    std::optional<size_t> SendDirect(std::string_view data) {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                stalled = false;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            writeError = true;
            Fail(n < 0 ? errno : EPIPE);
            return std::nullopt;
        }
        return sent;
    }

    // Sends what the socket takes now; false on a socket failure.
    bool SendQueued() {
        while (!outq.empty()) {
            const std::optional<size_t> sent = SendDirect(std::string_view(outq.front()).substr(frontSent));
            if (!sent) return false;
            frontSent += *sent;
            queued -= *sent;
            if (frontSent < outq.front().size()) break;
            outq.pop_front();
            frontSent = 0;
        }
        UpdateWatch();
        return true;
    }

    void Enqueue(std::string_view data) {
        if (!outq.empty() && outq.back().size() + data.size() <= kSharedQueueBytes) {
            outq.back().append(data);
        } else {
            outq.emplace_back(data);
        }
        queued += data.size();
    }

    size_t Queued() const { return queued; }

    // Waits, sending as the peer takes bytes, until `done` holds or the wait a slow peer is given
    // has passed; a peer found stalled is not waited for. False when `done` does not hold at the
    // end (the link may have failed meanwhile).
    template <typename Done>
    bool WaitForPeer(Done done) {
        if (!SendQueued()) return false;
        if (done()) return true;
        if (stalled) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushTimeoutMs);
        while (state == State::Connected && !done()) {
            // A program on its way out waits on its peer only as long as on its standard output,
            // also when its way out begins during the wait.
            const std::optional<std::chrono::steady_clock::time_point> wayOut = OutputWaitEnd();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                (wayOut ? std::min(deadline, *wayOut) : deadline) - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                stalled = true;
                return false;
            }
            pollfd p[2] = {{fd, POLLOUT, 0}, {OutputWaitBoundFd(), POLLIN, 0}};
            const nfds_t count = !wayOut && p[1].fd >= 0 ? 2 : 1;
            if (::poll(p, count, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
            if (!SendQueued()) return false;
        }
        return state == State::Connected;
    }

    void OnReady(short revents) {
        if (state == State::Connecting) {
            FinishConnect();
        } else if (state == State::Connected) {
            if (revents & (POLLIN | POLLHUP | POLLERR)) ReceiveAvailable();
            if (state == State::Connected && (revents & POLLOUT)) SendQueued();
        }
        Deliver();
    }

    void CloseFd() {
        if (watchId >= 0) {
            EventLoop::Main().Unwatch(watchId);
            watchId = -1;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

LocalSocket::LocalSocket(MessageLink& receiver) : impl_(std::make_unique<Impl>(receiver)) {
    impl_->owner = this;
    // Taking messages from a full link makes room: reading goes on.
    impl_->receiver.OnRoom([impl = impl_.get()] { impl->UpdateWatch(); });
}

LocalSocket::~LocalSocket() {
    impl_->receiver.OnRoom(nullptr);
    *impl_->alive = false;
    impl_->alive.reset();
    impl_->CloseFd();
}

void LocalSocket::Receive() {
    auto& d = *impl_;
    d.readError = false;
    d.ReceiveAvailable();
    if (d.pendingData || d.pendingError) d.ScheduleDelivery();
}

void LocalSocket::SetPath(std::string path) { impl_->path = std::move(path); }

const std::string& LocalSocket::Path() const { return impl_->path; }

void LocalSocket::Connect() {
    auto& d = *impl_;
    if (d.state != Impl::State::Idle) return;
    d.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (d.fd < 0) {
        d.Fail(errno);
        d.ScheduleDelivery();
        return;
    }
    d.state = Impl::State::Connecting;
    std::weak_ptr<bool> guard = d.alive;
    d.watchId = EventLoop::Main().Watch(d.fd, 0, [guard, this](short revents) {
        if (!guard.expired()) impl_->OnReady(revents);
    });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (d.path.size() >= sizeof address.sun_path) {
        d.Fail(ENAMETOOLONG);
        d.ScheduleDelivery();
        return;
    }
    std::memcpy(address.sun_path, d.path.c_str(), d.path.size() + 1);
    int result;
    do {
        result = ::connect(d.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        d.BecomeConnected();
    } else if (errno == EINPROGRESS) {
        d.UpdateWatch();
        return;  // completion arrives through the watch
    } else {
        // EAGAIN included: the listener's queue is full and the connection was never started.
        d.Fail(errno);
    }
    d.ScheduleDelivery();
}

// Connected only from the connected event on, so nothing can reach the peer before what the
// connected handler sends.
bool LocalSocket::IsConnected() const { return impl_->state == Impl::State::Connected && impl_->announced; }

void LocalSocket::Poll() {
    auto& d = *impl_;
    if (d.fd >= 0) {
        pollfd p{d.fd, d.WantedEvents(), 0};
        if (p.events != 0 && ::poll(&p, 1, 0) > 0) {
            d.OnReady(p.revents);
            return;
        }
    }
    d.Deliver();
}

bool LocalSocket::HoldUnlessFailed(double seconds) {
    auto& d = *impl_;
    if (d.state == Impl::State::Failed || d.state == Impl::State::Closed) return true;
    if (d.state != Impl::State::Connected) {
        SleepSeconds(seconds);
        return false;
    }
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + SleepDuration(seconds);
    for (;;) {
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return false;
        // Only the end of the link wakes the hold: incoming bytes wait in the socket (POLLIN is
        // not asked for), and POLLHUP and POLLERR are always reported.
        pollfd p{d.fd, POLLRDHUP, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            SleepSeconds(duration<double>(deadline - steady_clock::now()).count());
            return false;
        }
        if (ready == 0) continue;
        if (p.revents & POLLNVAL) {
            d.Fail(EBADF);
        } else {
            // Takes in what is left to read, then the end of stream or the error itself.
            d.ReceiveAvailable();
        }
        if (d.pendingData || d.pendingError) d.ScheduleDelivery();
        if (d.state != Impl::State::Connected) return true;
        // A full link cannot read up to the end: the peer's close is the end of the hold all the
        // same, and the error event comes once the bytes before it have been taken in.
        if (d.ReadingStopped()) return true;
    }
}

bool LocalSocket::Write(std::string_view data) {
    auto& d = *impl_;
    d.writeError = false;
    if (d.state != Impl::State::Connected) {
        d.writeError = true;
        // After a failure the code keeps naming it, so a retried write cannot hide the cause.
        if (d.state != Impl::State::Failed) d.lastError = ENOTCONN;
        return false;
    }
    // Only a message behind others can find the queue too full; the one in front always goes.
    if (d.Queued() > 0 && d.Queued() + data.size() > kMaxQueuedBytes && !d.WaitForPeer([&d, &data] {
            return d.Queued() == 0 || d.Queued() + data.size() <= kMaxQueuedBytes;
        })) {
        d.writeError = true;
        if (d.state != Impl::State::Connected) {
            d.ScheduleDelivery();
        } else {
            d.lastError = ENOBUFS;
        }
        return false;
    }
    if (d.outq.empty()) {
        // Nothing waits before it: the bytes go straight from the caller's buffer, and only what
        // the socket does not take now is copied to the queue.
        const std::optional<size_t> sent = d.SendDirect(data);
        if (!sent) {
            d.ScheduleDelivery();
            return false;
        }
        data.remove_prefix(*sent);
        if (data.empty()) return true;
    }
    d.Enqueue(data);
    if (!d.SendQueued()) {
        d.ScheduleDelivery();
        return false;
    }
    return true;
}

bool LocalSocket::Flush() {
    auto& d = *impl_;
    if (d.state != Impl::State::Connected) return false;
    if (d.WaitForPeer([&d] { return d.Queued() == 0; })) return true;
    if (d.state != Impl::State::Connected) d.ScheduleDelivery();
    return false;
}

bool LocalSocket::ReadError() const { return impl_->readError; }

bool LocalSocket::WriteError() const { return impl_->writeError; }

int LocalSocket::LastErrorCode() const { return impl_->lastError; }

void LocalSocket::Close() {
    impl_->CloseFd();
    impl_->state = Impl::State::Closed;
}

std::string LocalSocket::TemporaryFolder() {
    const char* configured = std::getenv("TMPDIR");
    std::string folder = (configured != nullptr && configured[0] != '\0') ? configured : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace rt
