#include "runtime/Application.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

namespace rt {

namespace {

Application* gCurrent = nullptr;

// A program started with standard input, output or error closed would hand that number to the
// next descriptor it opens (a socket, a journal, the event loop's own), and its output would land
// there. Each closed one is opened on /dev/null before anything else is opened.
void OpenClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // The lowest free number is normally this one, as those below it are open by now.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

Application::Application(int buildStage) : buildStage_(buildStage) {
    OpenClosedStandardDescriptors();
    gCurrent = this;
    // A vanished reader of standard output or of a socket is an error to report, not a death.
    ::signal(SIGPIPE, SIG_IGN);
    EventLoop::Main().SetErrorHandler([this](std::exception_ptr error) { ReportUnhandled(error); });
}

Application::~Application() {
    EventLoop::Main().SetErrorHandler({});
    if (gCurrent == this) gCurrent = nullptr;
}

Application* Application::Current() { return gCurrent; }

bool Application::Event_UnhandledException(const RuntimeException&) { return false; }

int Application::Main(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return Main(args);
}

int Application::Main(const std::vector<std::string>& args) {
    try {
        return static_cast<int>(Event_Run(args));
    } catch (...) {
        ReportUnhandled(std::current_exception());
        return 1;
    }
}

void Application::ReportUnhandled(std::exception_ptr error) {
    try {
        Event_UnhandledException(ToRuntimeException(error));
    } catch (...) {
        // The report is the last stop for an error; one failing there has nowhere further to go.
    }
}

std::chrono::nanoseconds SleepDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::nanoseconds(0);
    seconds = std::min(seconds, 1e9);  // keeps the conversion to whole nanoseconds defined
    return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

void SleepSeconds(double seconds) {
    const auto duration = SleepDuration(seconds);
    if (duration.count() == 0) return;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec request;
    request.tv_sec = static_cast<time_t>(whole.count());
    request.tv_nsec = static_cast<long>((duration - whole).count());
    timespec remaining;
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

void YieldThread() { std::this_thread::yield(); }

void YieldThreadWhenDue() {
    constexpr std::chrono::milliseconds kSlice{1};
    thread_local std::chrono::steady_clock::time_point lastYield;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastYield < kSlice) return;
    std::this_thread::yield();
    lastYield = std::chrono::steady_clock::now();
}

void ReleaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

namespace {

// With glibc's own thresholds (128 KiB to start with) a row of a chart scan, some 500 KB
// allocated and freed together, shrank the heap after every row and grew it again for the next:
// about 29 page faults and 2 brk calls a row.
constexpr int kLargestHeapBlock = 4 << 20;
constexpr int kKeptFreeTop = 8 << 20;

}  // namespace

void KeepMessageMemory() {
#if defined(__GLIBC__)
    // Setting these fixes them: glibc no longer raises them itself after a large block is freed,
    // so what the heap keeps stays bounded however long a message was.
    ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    ::mallopt(M_TRIM_THRESHOLD, kKeptFreeTop);
#endif
}

namespace {

// At load time, so the settings hold from the program's first allocations on.
const struct MessageMemoryAtStart {
    MessageMemoryAtStart() { KeepMessageMemory(); }
} kMessageMemoryAtStart;

}  // namespace

}  // namespace rt
