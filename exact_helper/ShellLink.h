#pragma once
// What the device object needs of a link through a child process instead of the socket: the
// child process itself, and a standard input that is read without waiting.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace exact {

// A child process running a helper program, with handlers for its output and for its end.
class ShellProcess {
  public:
    using Handler = std::function<void(ShellProcess&)>;

    virtual ~ShellProcess() = default;

    // An empty handler detaches the one set before.
    virtual void SetDataAvailableHandler(Handler handler) = 0;
    virtual void SetCompletedHandler(Handler handler) = 0;
    // All output of the child that is waiting, without waiting for more.
    virtual std::string ReadAll() = 0;
    // Lets the process object deliver what the child has done since the last poll.
    virtual void Poll() = 0;
    virtual bool IsRunning() const = 0;
    virtual void Close() = 0;
};

// Lines of an input, taken only when they have already arrived.
class LineInput {
  public:
    virtual ~LineInput() = default;

    // The next whole line that is waiting, without its line end; none when no whole line waits.
    virtual std::optional<std::string> ReadWaitingLine() = 0;
    // True once the input has ended and every line of it has been taken.
    virtual bool AtEnd() const = 0;
};

// A file descriptor (standard input by default) read without waiting.
class DescriptorLineInput : public LineInput {
  public:
    explicit DescriptorLineInput(int fd) : fd_(fd) {}

    std::optional<std::string> ReadWaitingLine() override;
    bool AtEnd() const override { return ended_ && start_ == pending_.size(); }

  private:
    // Takes in what has arrived, if anything; never waits.
    void Fill();

    int fd_;
    bool ended_ = false;
    std::string pending_;
    size_t start_ = 0;     // lines before it have been taken
    size_t searched_ = 0;  // no line end between start_ and here
};

}  // namespace exact
