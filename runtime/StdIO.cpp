#include "runtime/StdIO.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The pieces of a line: a line feed that ends a line cut before, the prefix, the text, the line feed.
constexpr int kLineParts = 4;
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
// false when the bound on the program's way out passes first, or when poll(2) itself fails: the
// line is then dropped rather than retried without a wait.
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
            return false;
        }
        if (p[0].revents != 0) return true;
        if (ready == 0) return false;
    }
}

// Writes what a descriptor takes at once and never waits in the write itself: a write that
// waits for room cannot be reached by the bound of the way out, and a line longer than the room
// left in a pipe nobody reads would hold the program for good. The descriptor is shared with
// other processes (the main application, a shell), so it is never made non-blocking itself;
// each write asks for it on its own instead. One for each of standard output and error, kept
// for the program's life and used under the output lock: the way chosen for a descriptor that
// refuses such a write is kept for the lines after it, checked once a line against what the
// descriptor names (a dup2(2) may have put something else there), so a file or a terminal costs
// one call a line beyond the write, not the choice made again.
class Outlet {
  public:
    explicit Outlet(int fd) : fd_(fd) {}
    Outlet(const Outlet&) = delete;
    Outlet& operator=(const Outlet&) = delete;

    // Before each line: the way kept still fits what the descriptor names, and a page waits for
    // poll(2) to report room.
    void BeginLine() {
        roomReported_ = false;
        if (way_ == Way::NoWait) {
            // It writes the descriptor itself and tells a refusal; a type learnt from an earlier
            // line may name what a dup2(2) has replaced since.
            typeKnown_ = false;
            return;
        }
        struct stat status {};
        const bool known = ::fstat(fd_, &status) == 0;
        if (known && status.st_dev == file_ && status.st_ino == node_) return;
        if (own_ >= 0) ::close(own_);
        own_ = -1;
        way_ = Way::NoWait;
        typeKnown_ = false;
    }

    // As writev(2); -1 with EAGAIN when nothing fits now.
    ssize_t Write(const iovec* parts, int count) {
        switch (way_) {
            case Way::NoWait: {
                // One call per line while there is room, and a pipe whose last page still has
                // room for the line takes it even where poll(2) reports it full.
                const ssize_t written = ::pwritev2(fd_, parts, count, -1, RWF_NOWAIT);
                if (written >= 0) return written;
                const int error = errno;
                const bool refused = error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
                // A file that takes the request may still answer EAGAIN (its cache busy), but
                // poll(2) always reports room on it: it is written the plain way instead.
                if (!refused && !(error == EAGAIN && IsFile())) {
                    errno = error;
                    return written;
                }
                ChooseAnotherWay();
                return Write(parts, count);
            }
            case Way::Own:
                return ::writev(own_, parts, count);
            case Way::Page:
                return WritePage(parts, count);
            case Way::Blocking:
                break;
        }
        return ::writev(fd_, parts, count);
    }

    // Where to wait for room.
    int PollFd() const { return own_ >= 0 ? own_ : fd_; }
    // poll(2) has reported room on PollFd().
    void RoomReported() { roomReported_ = true; }

  private:
    enum class Way {
        NoWait,    // a write that asks not to wait: pipes, sockets, the null device
        Own,       // a named pipe, a terminal (or a pipe on a kernel without the former): a
                   // non-blocking description of our own, which nobody else shares
        Page,      // poll first, then at most a page, which a pipe with room always takes whole
        Blocking,  // a file, which takes everything without a reader
    };

    // The descriptor's file type, asked once; 0 when it cannot be told.
    mode_t Type() {
        if (!typeKnown_) {
            struct stat status {};
            const bool known = ::fstat(fd_, &status) == 0;
            type_ = known ? status.st_mode & S_IFMT : 0;
            device_ = known ? status.st_rdev : 0;
            file_ = known ? status.st_dev : 0;
            node_ = known ? status.st_ino : 0;
            typeKnown_ = true;
        }
        return type_;
    }
    // A file or a descriptor that cannot be told: its write reports what is wrong.
    bool IsFile() { return Type() == 0 || S_ISREG(Type()) || S_ISBLK(Type()); }
    // A terminal, but never a pseudo-terminal's master: opening that anew would make a new
    // terminal.
    bool IsTerminal() { return S_ISCHR(Type()) && device_ != makedev(5, 2) && ::isatty(fd_) == 1; }

    void ChooseAnotherWay() {
        if (IsFile()) {
            way_ = Way::Blocking;
            return;
        }
        if (S_ISFIFO(Type()) || IsTerminal()) {
            // Opened anew through /proc, the pipe or terminal gets a description of our own, so
            // that its non-blocking flag reaches no other process.
            const std::string path = "/proc/self/fd/" + std::to_string(fd_);
            own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (own_ >= 0) {
                way_ = Way::Own;
                return;
            }
        }
        // A pipe or terminal that cannot be opened anew (no /proc, no permission), or another
        // device. A terminal that poll(2) reports writable may have room for less than a page:
        // only one whose reader stops in that moment holds the writer.
        way_ = Way::Page;
    }

    ssize_t WritePage(const iovec* parts, int count) {
        if (!roomReported_) {
            errno = EAGAIN;
            return -1;
        }
        roomReported_ = false;
        iovec page[kLineParts];
        int taken = 0;
        size_t left = PIPE_BUF;
        for (; taken < count && left > 0; ++taken) {
            page[taken] = parts[taken];
            page[taken].iov_len = std::min(page[taken].iov_len, left);
            left -= page[taken].iov_len;
        }
        return ::writev(fd_, page, taken);
    }

    int fd_;
    Way way_ = Way::NoWait;
    mode_t type_ = 0;
    dev_t device_ = 0;  // the device a special file stands for
    dev_t file_ = 0;    // where the descriptor's file lies, and its node: what it names
    ino_t node_ = 0;
    bool typeKnown_ = false;
    int own_ = -1;
    bool roomReported_ = false;
};

// The outlet of standard output (1) or error (2), made on first use and never destroyed, so
// that a line written while the program ends still finds it. Under the output lock.
Outlet& OutletOf(int fd) {
    static Outlet* const outlets[3] = {nullptr, new Outlet(STDOUT_FILENO), new Outlet(STDERR_FILENO)};
    return *outlets[fd];
}

// Whether the last line on standard output (1) or error (2) was cut at the way out, so that the
// next line there begins with a line feed and stays a line of its own. Under the output lock.
bool gCut[3] = {};

// One lock per line, so lines of other threads cannot land inside it; one write call per line
// while there is room.
void WriteWholeLine(int fd, std::string_view prefix, std::string_view text) {
    static const char kLineFeed = '\n';
    std::lock_guard<std::mutex> lock(OutputMutex());
    bool& cut = gCut[fd];
    iovec parts[kLineParts] = {{const_cast<char*>(&kLineFeed), cut ? size_t{1} : 0},
                               {const_cast<char*>(prefix.data()), prefix.size()},
                               {const_cast<char*>(text.data()), text.size()},
                               {const_cast<char*>(&kLineFeed), 1}};
    const size_t marker = parts[0].iov_len;
    size_t total = 0;
    iovec* part = parts;
    int left = kLineParts;
    Outlet& outlet = OutletOf(fd);
    outlet.BeginLine();
    while (left > 0) {
        const ssize_t written = outlet.Write(part, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return;  // nowhere left to report a broken standard output
        if (written > 0) {
            total += static_cast<size_t>(written);
            auto done = static_cast<size_t>(written);
            while (left > 0 && done >= part->iov_len) {
                done -= part->iov_len;
                ++part;
                --left;
            }
            if (left == 0) break;
            part->iov_base = static_cast<char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
        // What finds no room within the bound of the way out is dropped, also the rest of a line
        // begun: its reader is gone.
        if (!WaitForRoom(outlet.PollFd())) {
            if (total >= marker) cut = total > marker;
            return;
        }
        outlet.RoomReported();
    }
    cut = false;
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
