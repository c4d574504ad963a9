#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/StdIO.h"
#include "runtime/SystemLog.h"
#include "runtime/Text.h"

namespace {

using rt::StdinReader;
using rt::test::CapturedFd;
using rt::test::Clock;
using rt::test::SecondsSince;

TEST(StdOutLineTest, LinesFromManyThreadsArriveWholeAndInOrderPerThread) {
    struct Case {
        const char* name;
        void (*write)(std::string_view);
        int fd;
    };
    const Case cases[] = {{"standard output", rt::StdOutLine, STDOUT_FILENO},
                          {"standard error", rt::StdErrLine, STDERR_FILENO}};
    constexpr int kThreads = 4;
    constexpr int kLines = 40;
    constexpr size_t kLength = 9000;  // longer than a pipe writes in one piece
    for (const auto& c : cases) {
        CapturedFd captured(c.fd);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) {
                    c.write(std::to_string(t) + ":" + std::to_string(i) + ":" +
                            std::string(kLength, char('a' + t)));
                }
            });
        }
        for (auto& w : writers) w.join();
        const std::string text = captured.Finish();
        ASSERT_FALSE(text.empty()) << c.name;
        EXPECT_EQ(text.back(), '\n') << c.name;
        auto lines = rt::Split(text.substr(0, text.size() - 1), "\n");
        ASSERT_EQ(lines.size(), size_t{kThreads * kLines}) << c.name;
        std::vector<int> next(kThreads, 0);
        for (const auto& line : lines) {
            const auto parts = rt::Split(line, ":");
            ASSERT_EQ(parts.size(), 3u) << c.name << ": broken line";
            const int t = std::stoi(parts[0]);
            ASSERT_TRUE(t >= 0 && t < kThreads);
            EXPECT_EQ(std::stoi(parts[1]), next[t]++) << c.name;
            EXPECT_EQ(parts[2], std::string(kLength, char('a' + t))) << c.name << ": interleaved line";
        }
    }
}

TEST(StdOutLineTest, EveryTextBecomesOneLine) {
    CapturedFd captured(STDOUT_FILENO);
    rt::StdOutLine("");
    rt::StdOutLine("SocketError 111");
    rt::StdOutLine("100% %s %n");
    EXPECT_EQ(captured.Finish(), "\nSocketError 111\n100% %s %n\n");
}

// Runs `body` with standard output on `output` in a child process of its own, so that it may
// bound the way out; the child's exit status (its body's result), or none when it has not ended
// within the deadline: it is then killed.
std::optional<int> InChild(int output, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output, STDOUT_FILENO);
        ::_exit(body());
    }
    if (pid < 0) return std::nullopt;
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd p{exited, POLLIN, 0};
    const bool ended = exited >= 0 && ::poll(&p, 1, 5000) == 1;
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (exited >= 0) ::close(exited);
    if (!ended || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// Everything left in the read end of a pipe whose write ends are all closed.
std::string Rest(int reader) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(reader, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

struct Pipe {
    int ends[2] = {-1, -1};
    explicit Pipe(int size = 0) {
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        if (size > 0) {
            EXPECT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, size), size);
        }
    }
    ~Pipe() {
        for (int end : ends) {
            if (end >= 0) ::close(end);
        }
    }
    void CloseWrite() {
        ::close(ends[1]);
        ends[1] = -1;
    }
};

// A long line stops waiting for a reader that takes nothing once the bound of the way out has
// passed, wherever standard output leads: a pipe made here, the same pipe opened anew (as a named
// pipe is), a terminal.
TEST(StdOutLineTest, ALineLongerThanTheRoomLeftEndsAtTheBoundOfTheWayOut) {
    struct Case {
        const char* name;
        std::function<int(int, int)> open;  // the output to write to, from a pipe and a terminal
    };
    const Case cases[] = {
        {"pipe", [](int pipe, int) { return ::dup(pipe); }},
        {"pipe opened anew",
         [](int pipe, int) { return ::open(("/proc/self/fd/" + std::to_string(pipe)).c_str(), O_WRONLY); }},
        {"terminal", [](int, int terminal) { return ::dup(terminal); }},
    };
    for (const Case& c : cases) {
        Pipe pipe;
        int master = -1;
        int terminal = -1;
        ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
        const int output = c.open(pipe.ends[1], terminal);
        ASSERT_GE(output, 0) << c.name;
        EXPECT_EQ(InChild(output,
                          [] {
                              rt::LimitOutputWait(std::chrono::milliseconds(100));
                              rt::StdOutLine(std::string(200'000, 'x'));
                              return 0;
                          }),
                  0)
            << c.name;
        for (int fd : {output, master, terminal}) ::close(fd);
    }
}

// The way of writing chosen for a file is kept for the lines after it, but not once standard
// output leads elsewhere: a long line to an unread pipe put in its place still ends at the bound.
TEST(StdOutLineTest, AWayKeptForAFileIsNotTakenForWhatReplacesIt) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Pipe pipe;
    const int unread = pipe.ends[1];
    EXPECT_EQ(InChild(::fileno(file),
                      [unread] {
                          rt::StdOutLine("to the file");
                          if (::dup2(unread, STDOUT_FILENO) < 0) return 2;
                          rt::LimitOutputWait(std::chrono::milliseconds(100));
                          rt::StdOutLine(std::string(200'000, 'x'));
                          return 0;
                      }),
              0);
    std::rewind(file);
    char kept[32] = {};
    EXPECT_STREQ(std::fgets(kept, sizeof kept, file), "to the file\n");
    std::fclose(file);
}

// Nor is what was learnt of a pipe taken for a file put in its place: the line after one cut at
// the way out lands behind what the file holds, not over it.
TEST(StdOutLineTest, WhatWasLearntOfAPipeIsNotTakenForAFileThatReplacesIt) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::write(::fileno(file), "held\n", 5), 5);
    Pipe pipe(4096);
    const int held = ::fileno(file);
    EXPECT_EQ(InChild(pipe.ends[1],
                      [held] {
                          rt::LimitOutputWait(std::chrono::milliseconds(50));
                          rt::StdOutLine(std::string(10'000, 'x'));  // fills the pipe
                          rt::StdOutLine("dropped");                 // meets it full
                          if (::dup2(held, STDOUT_FILENO) < 0) return 2;
                          rt::StdOutLine("next");
                          return 0;
                      }),
              0);
    std::rewind(file);
    char text[32] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 11u);
    EXPECT_STREQ(text, "held\n\nnext\n");
    std::fclose(file);
}

// A pipe of one page holds more than one short line: the second one goes into the room its page
// has left, although poll(2) reports the pipe full.
TEST(StdOutLineTest, ShortLinesFillThePageOfAOnePagePipe) {
    Pipe pipe(4096);
    EXPECT_EQ(InChild(pipe.ends[1],
                      [] {
                          rt::StdOutLine("first");
                          rt::StdOutLine("second");
                          return 0;
                      }),
              0);
    pipe.CloseWrite();
    EXPECT_EQ(Rest(pipe.ends[0]), "first\nsecond\n");
}

// What was written of a line the way out cut stays a line of its own: the next line begins with
// a line feed.
TEST(StdOutLineTest, TheLineAfterOneCutAtTheWayOutStartsOnALineOfItsOwn) {
    Pipe pipe(4096);
    const int reader = pipe.ends[0];
    EXPECT_EQ(InChild(pipe.ends[1],
                      [reader] {
                          rt::LimitOutputWait(std::chrono::milliseconds(50));
                          rt::StdOutLine(std::string(10'000, 'x'));
                          // The page of the line that went out, taken by its reader at last.
                          char page[4096];
                          if (::read(reader, page, sizeof page) != ssize_t{sizeof page}) return 2;
                          rt::StdOutLine("next");
                          return 0;
                      }),
              0);
    pipe.CloseWrite();
    EXPECT_EQ(Rest(reader), "\nnext\n");
}

// A pipe standing in for standard input.
struct InputPipe {
    int read = -1;
    int write = -1;
    InputPipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~InputPipe() {
        CloseWrite();
        if (read >= 0) ::close(read);
    }
    void Send(const std::string& text) {
        ASSERT_EQ(::write(write, text.data(), text.size()), ssize_t(text.size()));
    }
    void CloseWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// Collects what a reader hands over, from its own thread.
struct Received {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> ends{0};
    std::atomic<bool> onOtherThread{true};
    std::thread::id mainThread = std::this_thread::get_id();

    std::function<void(std::string)> OnLine() {
        return [this](std::string line) {
            if (std::this_thread::get_id() == mainThread) onOtherThread = false;
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(std::move(line));
        };
    }
    std::function<void()> OnEnd() {
        return [this] { ++ends; };
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

// The readers' bound on one line; each program sets its own, so these tests set theirs.
constexpr size_t kLineBound = size_t{1} << 20;

bool WaitFinished(const StdinReader& reader, double seconds = 3.0) {
    const auto start = Clock::now();
    while (!reader.Finished()) {
        if (SecondsSince(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(StdinReaderTest, HandsOverLinesAndEndsAtEndOfInput) {
    InputPipe input;
    Received received;
    StdinReader reader(kLineBound, nullptr, received.OnLine(), received.OnEnd(), input.read);
    reader.Start();
    const std::string longLine(10000, 'x');
    input.Send("a\nb\r\n\n");
    input.Send(longLine.substr(0, 3000));
    input.Send(longLine.substr(3000) + "\nlast");
    input.CloseWrite();
    ASSERT_TRUE(WaitFinished(reader)) << "the reader did not end at end of input";
    EXPECT_EQ(received.Lines(), (std::vector<std::string>{"a", "b\r", "", longLine, "last"}));
    EXPECT_EQ(received.ends, 1);
    EXPECT_TRUE(received.onOtherThread);
    reader.Stop();
}

// What a reader writes to the system log, taken by the test sink.
struct LoggedEntries {
    std::mutex mutex;
    std::vector<std::string> entries;
    LoggedEntries() {
        rt::SetSystemLogSink([this](rt::LogLevel, std::string_view entry) {
            std::lock_guard<std::mutex> lock(mutex);
            entries.emplace_back(entry);
        });
    }
    ~LoggedEntries() { rt::SetSystemLogSink({}); }
};

std::string DroppedEntry(size_t size) {
    return "A line of " + std::to_string(size) + " bytes from standard input was dropped: longer than " +
           std::to_string(kLineBound) + " bytes";
}

TEST(StdinReaderTest, LinesBeyondTheBoundAreDroppedWithOneLogEntryEach) {
    LoggedEntries logged;
    InputPipe input;
    Received received;
    StdinReader reader(kLineBound, nullptr, received.OnLine(), received.OnEnd(), input.read);
    reader.Start();
    const std::string atBound(kLineBound, 'b');
    input.Send("before\n");
    // Arriving in pieces, the long line's end comes in the same read as its last bytes.
    input.Send(std::string(kLineBound - 3, 'x'));
    input.Send("xxxx\nnext\n");
    input.Send(atBound + "\n");
    input.Send(std::string(kLineBound * 2, 'y') + "\nafter\n");
    input.Send(std::string(kLineBound + 5, 'z'));
    input.CloseWrite();
    ASSERT_TRUE(WaitFinished(reader, 30.0));
    const std::vector<std::string> lines = received.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "before");
    EXPECT_EQ(lines[1], "next");
    EXPECT_TRUE(lines[2] == atBound) << "a line of exactly the bound is handed over whole";
    EXPECT_EQ(lines[3], "after");
    EXPECT_EQ(logged.entries,
              (std::vector<std::string>{DroppedEntry(kLineBound + 1), DroppedEntry(kLineBound * 2),
                                        DroppedEntry(kLineBound + 5)}));
    EXPECT_EQ(received.ends, 1);
}

TEST(StdinReaderTest, AsksBeforeEveryLineWhetherToStop) {
    for (int allowed : {0, 1, 2}) {
        InputPipe input;
        Received received;
        StdinReader reader(
            kLineBound, [&] { return int(received.Lines().size()) >= allowed; }, received.OnLine(),
            received.OnEnd(), input.read);
        input.Send("one\ntwo\nthree\n");
        reader.Start();
        ASSERT_TRUE(WaitFinished(reader)) << allowed;
        EXPECT_EQ(received.Lines().size(), size_t(allowed));
        EXPECT_EQ(received.ends, 1);
    }
}

TEST(StdinReaderTest, WaitsWithoutSpinningAndStopsOnRequest) {
    InputPipe input;
    Received received;
    StdinReader reader(kLineBound, nullptr, received.OnLine(), received.OnEnd(), input.read);
    reader.Start();
    const double cpuBefore = rt::test::ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(rt::test::ProcessCpuSeconds() - cpuBefore, 0.05) << "the waiting reader uses the processor";
    EXPECT_FALSE(reader.Finished());
    ASSERT_TRUE(rt::test::ReturnsWithin([&reader] { reader.Stop(); })) << "a waiting reader does not stop";
    EXPECT_TRUE(reader.Finished());
    EXPECT_EQ(received.ends, 1);
}

TEST(StdinReaderTest, ReaderMayStopItselfFromItsEndHandler) {
    InputPipe input;
    std::unique_ptr<StdinReader> reader;
    std::atomic<bool> ended{false};
    reader = std::make_unique<StdinReader>(
        kLineBound, nullptr, [](std::string) {},
        [&] {
            reader->Stop();
            ended = true;
        },
        input.read);
    reader->Start();
    input.CloseWrite();
    ASSERT_TRUE(WaitFinished(*reader));
    const auto start = Clock::now();
    while (!ended && SecondsSince(start) < 3.0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(ended);
    reader.reset();
}

TEST(StdinReaderTest, ErrorInTheLineHandlerReachesTheMainLoop) {
    std::vector<std::string> errors;
    rt::EventLoop::Main().SetErrorHandler(
        [&](std::exception_ptr e) { errors.push_back(rt::ToRuntimeException(e).Message); });
    InputPipe input;
    Received received;
    StdinReader reader(
        kLineBound, nullptr, [](std::string line) { throw std::runtime_error("bad line " + line); },
        received.OnEnd(), input.read);
    input.Send("x\ny\n");
    reader.Start();
    ASSERT_TRUE(WaitFinished(reader));
    EXPECT_TRUE(rt::test::ProcessUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<std::string>{"bad line x"});
    EXPECT_EQ(received.ends, 1);
    rt::EventLoop::Main().SetErrorHandler({});
}

}  // namespace
