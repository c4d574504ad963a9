#include "runtime/StdIO.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/EventLoop.h"

namespace rt {

namespace {

std::mutex& OutputMutex() {
    static std::mutex mutex;
    return mutex;
}

// One write call per line where possible, so lines of other writers cannot land inside it. The
// parts are written from where they are (a line can be as long as a whole patch list, and a copy
// would cost that much again).
void WriteWholeLine(int fd, std::string_view first, std::string_view second = {}) {
    static const char kLineEnd = '\n';
    iovec parts[3] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()},
                      {const_cast<char*>(&kLineEnd), 1}};
    iovec* next = parts;
    int count = 3;
    std::lock_guard<std::mutex> lock(OutputMutex());
    while (count > 0) {
        ssize_t written = ::writev(fd, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;  // nowhere left to report a broken standard output
        }
        auto done = static_cast<size_t>(written);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

}  // namespace

void StdOutLine(std::string_view text) { WriteWholeLine(STDOUT_FILENO, text); }

void StdOutLine(std::string_view prefix, std::string_view text) { WriteWholeLine(STDOUT_FILENO, prefix, text); }

void StdErrLine(std::string_view text) { WriteWholeLine(STDERR_FILENO, text); }

StdinReader::StdinReader(std::function<bool()> shouldStop, std::function<void(std::string)> onLine,
                         std::function<void()> onEnd, int fd)
    : shouldStop_(std::move(shouldStop)), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)), fd_(fd) {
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
    std::string pending;
    bool endOfInput = false;
    char buffer[4096];
    while (true) {
        if (stopRequested_ || (shouldStop_ && shouldStop_())) break;
        // Hand out every complete line first, one per stop check.
        size_t lineEnd = pending.find('\n');
        if (lineEnd != std::string::npos) {
            std::string line = pending.substr(0, lineEnd);
            pending.erase(0, lineEnd + 1);
            if (onLine_) onLine_(std::move(line));
            continue;
        }
        if (endOfInput) {
            if (!pending.empty() && onLine_) onLine_(std::move(pending));
            break;
        }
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

}  // namespace rt
