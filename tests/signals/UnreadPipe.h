// A standard output that nobody reads: a named pipe in a folder whose read end is held open and
// never read while the helper runs, as by a main application that stopped reading but did not
// close its end. It can be filled at a moment of the test's choosing, after which every line the
// helper writes waits for room that never comes. Header only; for the signal tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace e2e {

class UnreadPipe {
  public:
    explicit UnreadPipe(const std::string& folder) : path_(folder + "/stdout") {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader_, 0);
    }
    ~UnreadPipe() {
        if (reader_ >= 0) ::close(reader_);
    }
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;

    // The shell redirection that makes the pipe a program's standard output.
    std::string Redirection() const { return ">\"" + path_ + "\""; }

    // Writes into the pipe until it takes nothing more.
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
    std::string path_;
    int reader_ = -1;
};

}  // namespace e2e
