#pragma once
// Small helpers shared by the runtime tests.

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/EventLoop.h"

namespace rt::test {

using Clock = std::chrono::steady_clock;

// `piece` `times` times over.
inline std::string Repeated(std::string_view piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the calling thread; a waiting loop must not use it up.
inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of the whole process (every thread).
inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processes events in short slices until the condition holds or the time is up.
inline bool ProcessUntil(const std::function<bool()>& condition, double timeoutSeconds = 5.0) {
    const auto start = Clock::now();
    while (!condition()) {
        if (SecondsSince(start) > timeoutSeconds) return false;
        EventLoop::Main().ProcessEvents(5);
    }
    return true;
}

// Whether `call` returns before the deadline, run on a thread of its own: a deadline for what
// must not hang, which a loaded machine cannot break. A call that does not return is left running.
inline bool ReturnsWithin(std::function<void()> call,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> done = returned->get_future();
    std::thread([call = std::move(call), returned] {
        call();
        returned->set_value();
    }).detach();
    return done.wait_for(deadline) == std::future_status::ready;
}

// Sends everything written to a file descriptor (standard output, standard error) into a string
// until Finish puts the descriptor back. A reader thread drains the pipe, so writers never block.
class CapturedFd {
  public:
    explicit CapturedFd(int fd) : fd_(fd), saved_(::dup(fd)) {
        int ends[2];
        if (::pipe(ends) != 0) return;
        ::dup2(ends[1], fd_);
        ::close(ends[1]);
        reader_ = std::thread([this, in = ends[0]] {
            char buffer[65536];
            ssize_t got;
            while ((got = ::read(in, buffer, sizeof buffer)) > 0)
                text_.append(buffer, static_cast<size_t>(got));
            ::close(in);
        });
    }
    ~CapturedFd() { Finish(); }
    CapturedFd(const CapturedFd&) = delete;
    CapturedFd& operator=(const CapturedFd&) = delete;

    const std::string& Finish() {
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);  // closes the last write end of the pipe: the reader sees its end
            ::close(saved_);
            saved_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        return text_;
    }

  private:
    int fd_;
    int saved_;
    std::string text_;
    std::thread reader_;
};

}  // namespace rt::test
