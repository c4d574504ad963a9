/*
 * Starts a program as a child process with its standard input, output and error on pipes, collects
 * the output on a background thread and reaps the child. The constructor builds argv and envp
 * before fork, then learns through a close-on-exec failure pipe whether execve worked. After that
 * it opens a process descriptor and starts Collect. Collect feeds Append, which keeps text and
 * lines under mutex_ and wakes waiters on changed_. status_ is set only by Reap under reapMutex_,
 * and every method that checks or ends the child goes through it.
 */
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstring>
#include <stdexcept>

#include "tools/hostlink/Fd.h"
#include "tools/hostlink/HostLink.h"

extern char** environ;

namespace hostlink {

using detail::CloseFd;
using detail::ThrowErrno;
using Clock = std::chrono::steady_clock;

namespace {

// How long the output pipes may stay open after the child has ended (a grandchild may hold them).
constexpr std::chrono::milliseconds kOutputGrace{2000};
// How long a write to the child's standard input may wait for the child to take the bytes.
constexpr std::chrono::milliseconds kStdinTimeout{5000};

// A name with '/' is used as it is; otherwise each PATH entry is tried in order, an empty entry
// meaning the current folder. For example, PATH "/opt::/bin" and "h" try "/opt/h", "./h",
// "/bin/h". With no executable match the name is returned unchanged for execve to judge.
std::string FindProgram(const std::string& binary) {
    if (binary.find('/') != std::string::npos) return binary;
    const char* path = ::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + binary;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return binary;
}

// Shell convention: the exit code, or 128 plus the signal, so a SIGKILL death gives 137; 255 for
// anything else.
int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 255;
}

// Close-on-exec keeps every pipe end out of the started program except those moved onto 0, 1 and
// 2; for the failure pipe this is what lets the parent read end of file after a successful execve.
void MakePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe");
}

// In the forked child: only async-signal-safe calls until execve.
void MoveTo(int fd, int target) {
    // dup2 onto the same number would leave close-on-exec set, so the flag is cleared directly; a
    // dup2 copy never carries it.
    if (fd == target) {
        ::fcntl(fd, F_SETFD, 0);
    } else {
        ::dup2(fd, target);
    }
}

}  // namespace

ChildProcess::ChildProcess(std::string binary, std::vector<std::string> args,
                           std::map<std::string, std::string> extraEnv) {
    detail::IgnoreSigpipe();
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    std::string program = FindProgram(binary);
    std::vector<std::string> argStore;
    // argv[0] is the name as given, not the path found by FindProgram.
    argStore.push_back(binary);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    // An inherited entry is dropped when extraEnv has the same name, so the extra value replaces
    // it rather than duplicating it.
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string name(entry.substr(0, entry.find('=')));
        if (!extraEnv.count(name)) envStore.emplace_back(entry);
    }
    for (auto& [name, value] : extraEnv) envStore.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2], failure[2], wake[2];
    MakePipe(in);
    MakePipe(out);
    MakePipe(err);
    MakePipe(failure);
    MakePipe(wake);

    pid_t pid = ::fork();
    // close may change errno, so it is saved and restored for ThrowErrno.
    if (pid < 0) {
        int saved = errno;
        for (int fd :
             {in[0], in[1], out[0], out[1], err[0], err[1], failure[0], failure[1], wake[0], wake[1]})
            ::close(fd);
        errno = saved;
        ThrowErrno("fork");
    }
    if (pid == 0) {
        MoveTo(in[0], 0);
        MoveTo(out[1], 1);
        MoveTo(err[1], 2);
        // The host ignores SIGPIPE; the helper must start with the usual dispositions and mask.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve failed: its errno goes to the parent, and 127 is the exit code.
        int code = errno;
        ssize_t ignored = ::write(failure[1], &code, sizeof code);
        (void)ignored;
        ::_exit(127);
    }

    pid_ = pid;
    // The parent must close its copy of failure[1], or the read below would never see end of file
    // after a successful exec.
    for (int fd : {in[0], out[1], err[1], failure[1]}) ::close(fd);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    stderrFd_ = err[0];
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    ::fcntl(stdinFd_, F_SETFL, O_NONBLOCK);

    // Blocks until the child either execs (read returns 0) or writes its errno (a full int).
    int code = 0;
    ssize_t n;
    do {
        n = ::read(failure[0], &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    ::close(failure[0]);
    if (n == static_cast<ssize_t>(sizeof code)) {
        std::lock_guard lock(reapMutex_);
        // Blocking reap so the failed child leaves no zombie.
        Reap(true);
        for (int* fd : {&stdinFd_, &stdoutFd_, &stderrFd_, &wakeRead_, &wakeWrite_}) CloseFd(*fd);
        throw std::system_error(code, std::generic_category(), "cannot start " + program);
    }

    // Gives -1 where the kernel lacks pidfd_open; WaitForExit then falls back to short sleeps.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    collector_ = std::thread([this] { Collect(); });
}

// Kill first so the child cannot block on a pipe, then stop the collector, and only after the join
// close the descriptors it polls.
ChildProcess::~ChildProcess() {
    KillAndReap();
    CloseFd(stdinFd_);
    if (collector_.joinable()) {
        // The wake byte ends Collect even if a grandchild still holds the output pipes open.
        char stop = 1;
        ssize_t ignored = ::write(wakeWrite_, &stop, 1);
        (void)ignored;
        collector_.join();
    }
    for (int* fd : {&stdoutFd_, &stderrFd_, &wakeRead_, &wakeWrite_, &pidfd_}) CloseFd(*fd);
}

// Runs until both streams reach end of file or fail, the wake pipe is readable, or poll fails with
// anything but EINTR.
void ChildProcess::Collect() {
    char buffer[65536];
    for (;;) {
        pollfd fds[3] = {{stdoutFd_, POLLIN, 0}, {stderrFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            if (!out_.open) fds[0].fd = -1;
            if (!err_.open) fds[1].fd = -1;
            if (!out_.open && !err_.open) return;
        }
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request wins over pending output, which is then left unread.
        if (fds[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                Append(i == 1, std::string_view(buffer, static_cast<size_t>(n)));
            } else {
                std::lock_guard lock(mutex_);
                (i == 1 ? err_ : out_).open = false;
                changed_.notify_all();
            }
        }
    }
}

// listenerMutex_ is held throughout so listener calls of two chunks never interleave. The listener
// runs outside mutex_, so it may call Stdout and the like. From "a\nb" then "c\n": the first chunk
// yields "a" with lineStart 2; the second search starts at 3 and yields "bc".
void ChildProcess::Append(bool isStderr, std::string_view bytes) {
    std::lock_guard listenerLock(listenerMutex_);
    std::vector<std::string> fresh;
    {
        std::lock_guard lock(mutex_);
        Stream& s = isStderr ? err_ : out_;
        size_t from = s.text.size();
        s.text.append(bytes);
        for (size_t nl; (nl = s.text.find('\n', from)) != std::string::npos; from = nl + 1) {
            s.lines.push_back(s.text.substr(s.lineStart, nl - s.lineStart));
            s.lineStart = nl + 1;
            if (listener_) fresh.push_back(s.lines.back());
        }
        changed_.notify_all();
    }
    for (auto& line : fresh) listener_(isStderr, line);
}

// Lines already collected are replayed, standard output first, before the listener is installed.
// With Append blocked on listenerMutex_, each line reaches it exactly once.
void ChildProcess::SetLineListener(std::function<void(bool, const std::string&)> listener) {
    std::lock_guard listenerLock(listenerMutex_);
    std::vector<std::string> out, err;
    {
        std::lock_guard lock(mutex_);
        out = out_.lines;
        err = err_.lines;
    }
    if (listener) {
        for (auto& line : out) listener(false, line);
        for (auto& line : err) listener(true, line);
    }
    listener_ = std::move(listener);
}

// Caller holds reapMutex_. Once status_ is set it never changes; WNOHANG returning 0 means still
// running.
bool ChildProcess::Reap(bool block) {
    if (status_) return true;
    int waitStatus = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &waitStatus, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = StatusOf(waitStatus);
        return true;
    }
    if (r < 0) status_ = 255;  // not our child any more: nothing left to wait for
    return status_.has_value();
}

void ChildProcess::KillAndReap() {
    std::lock_guard lock(reapMutex_);
    if (pid_ <= 0 || Reap(false)) return;
    ::kill(pid_, SIGKILL);
    Reap(true);
}

void ChildProcess::WaitForOutputEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return !out_.open && !err_.open; });
}

// On timeout the child is killed and nullopt returned; a zero timeout makes one check and then
// kills. Either way the output pipes get up to kOutputGrace to close, so Stdout is complete.
std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(reapMutex_);
            if (Reap(false)) break;
        }
        if (Clock::now() >= deadline) {
            KillAndReap();
            WaitForOutputEnd(kOutputGrace);
            return std::nullopt;
        }
        if (pidfd_ >= 0) {
            // A process descriptor becomes readable when the child ends.
            detail::PollUntil(pidfd_, POLLIN, deadline);
        } else {
            // No process descriptor on this system: check again after a short sleep.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - Clock::now()));
        }
    }
    WaitForOutputEnd(kOutputGrace);
    std::lock_guard lock(reapMutex_);
    return status_;
}

bool ChildProcess::Running() {
    std::lock_guard lock(reapMutex_);
    return !Reap(false);
}

void ChildProcess::Signal(int sig) {
    std::lock_guard lock(reapMutex_);
    // An unreaped child keeps its pid, so the signal cannot reach another process.
    if (!Reap(false)) ::kill(pid_, sig);
}

void ChildProcess::WriteStdin(std::string_view bytes) {
    // One deadline covers the whole write, not each partial write.
    auto deadline = Clock::now() + kStdinTimeout;
    while (!bytes.empty()) {
        if (stdinFd_ < 0) throw std::runtime_error("standard input of the child is closed");
        ssize_t n = ::write(stdinFd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // stdinFd_ is non-blocking, so a full pipe gives EAGAIN and the loop waits for room.
        if (n < 0 && errno != EAGAIN) ThrowErrno("write to the child's standard input");
        int ready = detail::PollUntil(stdinFd_, POLLOUT, deadline);
        if (ready == 0) throw std::runtime_error("the child does not read its standard input");
        if (ready < 0) ThrowErrno("poll");
    }
}

void ChildProcess::CloseStdin() { CloseFd(stdinFd_); }

std::string ChildProcess::Stdout() const {
    std::lock_guard lock(mutex_);
    return out_.text;
}

std::vector<std::string> ChildProcess::StdoutLines() const {
    std::lock_guard lock(mutex_);
    return out_.lines;
}

std::string ChildProcess::Stderr() const {
    std::lock_guard lock(mutex_);
    return err_.text;
}

bool ChildProcess::WaitForStdoutLine(std::string_view line, std::chrono::milliseconds timeout, bool prefix) {
    std::unique_lock lock(mutex_);
    // checked survives wakeups, so lines already compared are not compared again.
    size_t checked = 0;
    auto seen = [&] {
        for (; checked < out_.lines.size(); ++checked) {
            std::string_view l = out_.lines[checked];
            if (prefix ? l.starts_with(line) : l == line) return true;
        }
        return !out_.open;  // no more lines can come
    };
    changed_.wait_for(lock, timeout, seen);
    // A match stops the scan short of the end; closed output or timeout leaves checked at the end,
    // giving false.
    return checked < out_.lines.size();
}

}  // namespace hostlink
