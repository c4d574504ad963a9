// A standard output that nobody reads: a pipe whose read end is held open and no longer read, as
// by a main application that stopped reading but did not close its end. It can be filled at a
// moment of the test's choosing, after which every line the helper writes waits for room that
// never comes. Header only; for the signal tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

namespace e2e {

// A named pipe in a folder, opened by the shell that starts the program, or an anonymous pipe
// that the program inherits, as from a main application that starts it: each open description of
// a pipe takes its own way through the helper's writer.
enum class PipeKind { Named, Anonymous };

inline void PrintTo(PipeKind kind, std::ostream* os) {
    *os << (kind == PipeKind::Named ? "Named" : "Anonymous");
}

class UnreadPipe {
  public:
    explicit UnreadPipe(const std::string& folder, PipeKind kind = PipeKind::Named) {
        if (kind == PipeKind::Named) {
            path_ = folder + "/stdout";
            EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
            reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            EXPECT_GE(reader_, 0);
            return;
        }
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        reader_ = ends[0];
        // Only the read end is ours alone: the write end's flags are the program's too.
        ::fcntl(reader_, F_SETFL, O_NONBLOCK);
        // Inherited by the program started next; the shell names descriptors below 10 only.
        writer_ = ::fcntl(ends[1], F_DUPFD, 3);
        ::close(ends[1]);
        EXPECT_TRUE(writer_ >= 3 && writer_ < 10) << writer_;
        path_ = "/proc/self/fd/" + std::to_string(writer_);
    }
    ~UnreadPipe() {
        if (reader_ >= 0) ::close(reader_);
        if (writer_ >= 0) ::close(writer_);
    }
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;

    // The shell redirection that makes the pipe a program's standard output.
    std::string Redirection() const {
        if (writer_ < 0) return ">\"" + path_ + "\"";
        const std::string fd = std::to_string(writer_);
        return ">&" + fd + " " + fd + ">&-";
    }

    // How many bytes the pipe holds.
    size_t Capacity() const { return static_cast<size_t>(std::max(::fcntl(reader_, F_GETPIPE_SZ), 0)); }

    // Reads what the program writes until `text` has come, so that the program has written it
    // before the pipe is filled; false when it does not come within the timeout.
    bool ReadUntil(std::string_view text, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (read_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{reader_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
            char chunk[4096];
            const ssize_t got = ::read(reader_, chunk, sizeof chunk);
            if (got > 0) read_.append(chunk, static_cast<size_t>(got));
        }
        return true;
    }

    // Writes into the pipe until it takes nothing more, through a description of its own, so that
    // the program's stays blocking.
    void Fill() const {
        const int filler = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(filler, 0);
        // Pages first, then single bytes for the room a page no longer fits in.
        const std::string page(4096, 'f');
        while (::write(filler, page.data(), page.size()) > 0) {
        }
        while (::write(filler, page.data(), 1) > 0) {
        }
        EXPECT_EQ(errno, EAGAIN);
        ::close(filler);
    }

  private:
    std::string path_;  // where a filler opens the pipe
    int reader_ = -1;
    int writer_ = -1;  // the anonymous pipe's write end, until the object ends
    std::string read_;
};

}  // namespace e2e
