#include "runtime/StdIO.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/EventLoop.h"
#include "runtime/SystemLog.h"

namespace rt {

namespace {

// One pipe's worth per read.
constexpr size_t kReadBytes = 64 * 1024;
// An emptied buffer gives back memory above this, so one long line does not keep it.
constexpr size_t kKeptCapacity = 1 << 20;

using Clock = std::chrono::steady_clock;

std::mutex& OutputMutex() {
    static std::mutex mutex;
    return mutex;
}

// The end of the waits on a reader once the program is ending (LimitOutputWait), in Clock ticks;
// 0 while they are unbounded.
std::atomic<Clock::rep> gOutputDeadline{0};

// Readable once the waits are bounded, so that a writer waiting already counts its bound too.
int OutputWakeFd() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// Waits until the descriptor takes bytes (or reports its error, which the write then meets);
// false when the bound on the program's way out passes first. A writer waits in poll(2), never in
// the write itself, so that the bound can reach one that waits already.
bool WaitForRoom(int fd) {
    for (;;) {
        const std::optional<Clock::time_point> end = OutputWaitEnd();
        int timeoutMs = -1;
        if (end) {
            timeoutMs = static_cast<int>(std::clamp<int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now()).count(), 0, INT_MAX));
        }
        // Once bounded, the wake-up stays readable for good and is no longer asked for.
        pollfd p[2] = {{fd, POLLOUT, 0}, {OutputWakeFd(), POLLIN, 0}};
        const nfds_t count = !end && p[1].fd >= 0 ? 2 : 1;
        const int ready = ::poll(p, count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;  // the write reports what is wrong
        }
        if (p[0].revents != 0) return true;
        if (ready == 0) return false;
    }
}

// One write call per line where possible, so lines of other writers cannot land inside it.
void WriteWholeLine(int fd, std::string_view prefix, std::string_view text) {
    static const char kLineFeed = '\n';
    iovec parts[3] = {{const_cast<char*>(prefix.data()), prefix.size()},
                      {const_cast<char*>(text.data()), text.size()},
                      {const_cast<char*>(&kLineFeed), 1}};
    iovec* part = parts;
    int left = 3;
    std::lock_guard<std::mutex> lock(OutputMutex());
    while (left > 0) {
        // What finds no room within the bound of the way out is dropped: its reader is gone.
        if (!WaitForRoom(fd)) return;
        ssize_t written = ::writev(fd, part, left);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;  // nowhere left to report a broken standard output
        }
        auto done = static_cast<size_t>(written);
        while (left > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --left;
        }
        if (left > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
}

}  // namespace

void StdOutLine(std::string_view text) { WriteWholeLine(STDOUT_FILENO, {}, text); }

void StdOutLine(std::string_view prefix, std::string_view text) {
    WriteWholeLine(STDOUT_FILENO, prefix, text);
}

void StdErrLine(std::string_view text) { WriteWholeLine(STDERR_FILENO, {}, text); }

std::optional<Clock::time_point> OutputWaitEnd() {
    const Clock::rep deadline = gOutputDeadline.load(std::memory_order_acquire);
    if (deadline == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(deadline));
}

int OutputWaitBoundFd() { return OutputWakeFd(); }

void LimitOutputWait(std::chrono::milliseconds bound) {
    const Clock::rep deadline = (Clock::now() + bound).time_since_epoch().count();
    Clock::rep unbounded = 0;
    if (!gOutputDeadline.compare_exchange_strong(unbounded, deadline, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(OutputWakeFd(), &one, sizeof one);
}

StdinReader::StdinReader(size_t maxLineBytes, std::function<bool()> shouldStop,
                         std::function<void(std::string)> onLine, std::function<void()> onEnd, int fd)
    : maxLineBytes_(maxLineBytes),
      shouldStop_(std::move(shouldStop)),
      onLine_(std::move(onLine)),
      onEnd_(std::move(onEnd)),
      fd_(fd) {
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
}

StdinReader::~StdinReader() {
    Stop();
    for (int end : wakePipe_) {
        if (end >= 0) ::close(end);
    }
}

void StdinReader::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Body(); });
}

void StdinReader::Stop() {
    stopRequested_ = true;
    if (wakePipe_[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] ssize_t written = ::write(wakePipe_[1], &wake, 1);
    }
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // asked from the reader's own handlers: it ends on its own
        return;
    }
    thread_.join();
}

// An error escaping a handler ends the reader and goes to the main loop's error handler, as an
// error leaving any other work does; thrown on the reader thread it would end the process.
void StdinReader::Report(std::exception_ptr error) {
    EventLoop::Main().Post([error] { std::rethrow_exception(error); });
}

void StdinReader::Body() {
    try {
        ReadLines();
    } catch (...) {
        Report(std::current_exception());
    }
    finished_ = true;
    try {
        if (onEnd_) onEnd_();
    } catch (...) {
        Report(std::current_exception());
    }
}

void StdinReader::ReadLines() {
    // pending[taken, searched) holds no line end; a line longer than the bound is dropped: its
    // bytes are discarded as they arrive, and droppedBytes counts them.
    std::string pending;
    size_t taken = 0;
    size_t searched = 0;
    bool dropping = false;
    size_t droppedBytes = 0;
    bool endOfInput = false;
    char buffer[kReadBytes];
    while (true) {
        if (stopRequested_ || (shouldStop_ && shouldStop_())) break;
        // Hand out every complete line first, one per stop check.
        const void* found = std::memchr(pending.data() + searched, '\n', pending.size() - searched);
        if (found != nullptr) {
            const size_t lineEnd = static_cast<size_t>(static_cast<const char*>(found) - pending.data());
            const size_t begin = taken;
            const size_t length = lineEnd - begin;
            taken = searched = lineEnd + 1;
            if (dropping || length > maxLineBytes_) {
                LogDroppedLine(droppedBytes + length);
                dropping = false;
                droppedBytes = 0;
            } else if (onLine_) {
                onLine_(pending.substr(begin, length));
            }
            continue;
        }
        searched = pending.size();
        if (dropping || searched - taken > maxLineBytes_) {
            droppedBytes += searched - taken;
            pending.resize(taken);
            searched = taken;
            dropping = true;
        }
        if (endOfInput) {
            if (dropping) {
                LogDroppedLine(droppedBytes);
            } else if (taken < pending.size() && onLine_) {
                onLine_(pending.substr(taken));
            }
            break;
        }
        // Only the line still arriving is kept; each byte moves at most once.
        pending.erase(0, taken);
        searched -= taken;
        taken = 0;
        if (pending.empty() && pending.capacity() > kKeptCapacity) pending.shrink_to_fit();
        // Stop() wakes the wait at once; the bounded wait only serves a shouldStop that turns true
        // while nobody types, and keeps an idle reader to one wake-up a second.
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int ready = ::poll(p, wakePipe_[0] >= 0 ? 2 : 1, wakePipe_[0] >= 0 ? 1000 : 100);
        if (ready < 0) {
            if (errno == EINTR) continue;
            endOfInput = true;
            continue;
        }
        if (ready == 0 || p[0].revents == 0) continue;
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            endOfInput = true;
        } else if (got == 0) {
            endOfInput = true;
        } else {
            pending.append(buffer, static_cast<size_t>(got));
        }
    }
}

void StdinReader::LogDroppedLine(size_t size) const {
    SystemLog(LogLevel::Warning, "A line of " + std::to_string(size) +
                                     " bytes from standard input was dropped: longer than " +
                                     std::to_string(maxLineBytes_) + " bytes");
}

}  // namespace rt
