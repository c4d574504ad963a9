// The main application's side of a helper's socket link, and a child-process wrapper that never hangs.
// Used by the host console and by every end-to-end test.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "exact_helper/MessageBound.h"
#include "i1io_helper/LineBound.h"
#include "runtime/MessageLink.h"

namespace hostlink {

// "\n" after each message (i1iO helper) or " <vx|vx>" (eXact helper): the helpers' own framing.
using Framing = rt::Framing;
using rt::FramingEnd;

// Starts a program with extra environment and pipes for stdin/stdout/stderr; a thread collects the
// output. WaitForExit kills (SIGKILL) on timeout, the destructor kills a child still running.
// Throws std::runtime_error when the program cannot be started.
class ChildProcess {
  public:
    ChildProcess(std::string binary, std::vector<std::string> args,
                 std::map<std::string, std::string> extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes all bytes to the child's standard input; throws when the child does not take them
    // within a few seconds or its input is closed.
    void WriteStdin(std::string_view bytes);
    void CloseStdin();
    // Exit status 0..255; death by signal n gives 128+n; nullopt on timeout (the child is then killed).
    // Once the child has ended, its output has been collected as far as it reached the pipes.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    bool Running();
    pid_t Pid() const { return pid_; }
    // A descriptor that becomes readable when the child ends (-1 where the system has none).
    int ExitFd() const { return pidfd_; }

    std::string Stdout() const;                    // everything so far
    std::vector<std::string> StdoutLines() const;  // complete lines so far, without line ends
    std::string Stderr() const;
    // Waits until a complete stdout line equal to `line` (or, with prefix=true, starting with it) appeared.
    bool WaitForStdoutLine(std::string_view line, std::chrono::milliseconds timeout, bool prefix = false);
    // Calls `listener` from the collecting thread with every complete line of the child's stdout
    // (isStderr false) or stderr (true): first the lines collected so far, then each new one.
    void SetLineListener(std::function<void(bool isStderr, const std::string& line)> listener);
    void Signal(int sig);

  private:
    struct Stream {
        std::string text;
        std::vector<std::string> lines;
        size_t lineStart = 0;  // offset in text where the next incomplete line begins
        bool open = true;
    };
    void Collect();
    void Append(bool isStderr, std::string_view bytes);
    // Reaps the child if it has ended; with `block`, waits for it. Caller holds reapMutex_.
    bool Reap(bool block);
    void KillAndReap();
    void WaitForOutputEnd(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int stderrFd_ = -1;
    int wakeRead_ = -1;  // the destructor stops the collecting thread through this pipe
    int wakeWrite_ = -1;

    std::mutex reapMutex_;
    std::optional<int> status_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Stream out_;
    Stream err_;
    std::mutex listenerMutex_;  // held while lines go to the listener, so none is lost or doubled
    std::function<void(bool, const std::string&)> listener_;
    std::thread collector_;
};

// The main application's side of a helper's socket: a private folder (becomes the helper's TMPDIR),
// a listening Unix socket <folder>/<socketFileName>, one accepted connection, message framing both ways.
class Host {
  public:
    // `folder` empty: a private folder is made (and removed by the destructor). Otherwise the socket
    // is made in that folder, which is left in place (only the socket file is removed).
    Host(Framing framing, std::string socketFileName, bool listen = true, std::string folder = {});
    ~Host();  // kills the helper if still running, removes the folder
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string SocketPath() const;
    Framing MessageFraming() const { return framing_; }

    // Starts the helper with TMPDIR=Folder() plus extraEnv.
    ChildProcess& StartHelper(const std::string& binary, const std::vector<std::string>& args,
                              std::map<std::string, std::string> extraEnv = {});
    ChildProcess& Helper();  // throws std::logic_error when no helper was started
    bool HasHelper() const { return helper_ != nullptr; }

    bool WaitForConnection(std::chrono::milliseconds timeout);
    bool Connected() const { return connection_ >= 0; }
    // Sends message + framing / exactly these bytes, whole; throws std::runtime_error when there is
    // no connection or the peer takes none of the bytes for 5 s.
    void Send(std::string_view message);
    void SendRaw(std::string_view bytes);
    // The next message not yet handed out (waiting for the connection first if need be);
    // nullopt on timeout or end of connection.
    std::optional<std::string> NextMessage(std::chrono::milliseconds timeout);
    // Reads messages until one starts with `prefix`; returns every message read, that one last;
    // nullopt on timeout or end of connection.
    std::optional<std::vector<std::string>> MessagesUntil(std::string_view prefix,
                                                          std::chrono::milliseconds timeout);
    // Receives for the whole given time (or until the connection ends); true when it ended.
    bool WaitForClose(std::chrono::milliseconds timeout);
    // Every message received so far (the full transcript, in order).
    const std::vector<std::string>& Transcript() const { return transcript_; }
    void CloseConnection();
    // True once the connection has ended: closed by the helper, failed, or closed by CloseConnection.
    bool ConnectionEnded() const { return ended_; }

    // For callers with their own poll loop: the descriptor to wait on for input (the listening
    // socket before the connection, the connection after; -1 when there is nothing to wait for),
    // and the non-blocking step that accepts, reads and cuts what is there.
    int InputFd() const;
    void ProcessInput();
    // Called with every message as soon as it has been received.
    void SetMessageListener(std::function<void(const std::string&)> listener) {
        listener_ = std::move(listener);
    }
    // A message longer than kMaxMessageBytes is dropped as it arrives; this is called with its
    // size in bytes (without its end). Without a listener the host says so on standard error.
    void SetDropListener(std::function<void(size_t)> listener) { dropListener_ = std::move(listener); }
    // The longest message a helper takes; a longer one is no use to send.
    static constexpr size_t kMaxHelperMessageBytes = std::max(i1io::kMaxLineBytes, exact::kMaxMessageBytes);
    // Twice that: a reply may quote a whole received message (the eXact helper logs every command
    // it receives).
    static constexpr size_t kMaxMessageBytes = 2 * kMaxHelperMessageBytes;

  private:
    // Waits for input until the deadline; false on timeout or when there is nothing to wait for.
    bool WaitInput(std::chrono::steady_clock::time_point deadline);
    void Accept();
    void Read();
    void Dropped(size_t size);
    void EndConnection();

    Framing framing_;
    std::string socketFileName_;
    std::string folder_;
    bool ownsFolder_ = false;
    int listenFd_ = -1;
    int connection_ = -1;
    bool accepted_ = false;  // one connection per host: none is accepted after the first
    bool ended_ = false;
    rt::MessageLink link_;
    std::deque<std::string> unread_;
    std::vector<std::string> transcript_;
    std::function<void(const std::string&)> listener_;
    std::function<void(size_t)> dropListener_;
    std::unique_ptr<ChildProcess> helper_;
};

}  // namespace hostlink
