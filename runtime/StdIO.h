#pragma once
// Standard output and standard input for helper programs.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace rt {

// Writes one whole line (text + line feed) to standard output and flushes; safe from any thread,
// lines never interleave. While there is room a line costs one write call to a pipe or socket, and
// one more (an fstat) to a file or terminal; it waits for room in poll(2), never inside the
// write, so the bound of LimitOutputWait reaches every wait.
void StdOutLine(std::string_view text);
// One whole line made of `prefix` and `text`, written together without joining them first, so a
// long text is not copied for its prefix.
void StdOutLine(std::string_view prefix, std::string_view text);
// Same on standard error.
void StdErrLine(std::string_view text);
// How long a program on its way out waits on a reader at most: a main application, or a pipe,
// that takes nothing for so long is gone.
inline constexpr std::chrono::milliseconds kWayOutWait{1000};

// Bounds the waits on standard output, standard error and a socket's peer (rt::LocalSocket) for
// the rest of the program, which is ending: from the first call on, a line waits for room there
// until `bound` has passed since that call at most, also a line that is waiting already; what
// finds no room by then is dropped, as a reader that takes nothing for so long is gone, also the
// rest of a line begun (the next line on that stream then begins with a line feed). Later calls
// change nothing. Safe on any thread. Until then a line waits for as long as its reader
// takes (a socket's peer: as long as the socket's own wait).
void LimitOutputWait(std::chrono::milliseconds bound);
// The end of that bound once it is set; none while the waits are unbounded.
std::optional<std::chrono::steady_clock::time_point> OutputWaitEnd();
// Readable from the moment the bound is set on, for good: a wait in poll(2) that watches it hears
// of a bound set while it waits. -1 when it could not be made.
int OutputWaitBoundFd();

// A thread that reads standard input line by line. Before every read it asks shouldStop; each
// line (without its line end) goes to onLine on the reader thread (post it to the main loop when
// the work belongs there). Each byte is searched for a line end once. A line longer than
// maxLineBytes is dropped: its bytes are discarded as they arrive, and when it ends one
// system-log entry gives its size; onLine never sees it. At end of input (or when shouldStop says
// so) the thread ends; onEnd runs on the reader thread. An error escaping onLine or onEnd ends the
// reader and goes to the main loop's error handler. The reader never keeps the process from ending.
class StdinReader {
  public:
    // maxLineBytes keeps memory bounded whatever is piped in; each program sets its own.
    StdinReader(size_t maxLineBytes, std::function<bool()> shouldStop,
                std::function<void(std::string)> onLine, std::function<void()> onEnd = {}, int fd = 0);
    ~StdinReader();
    StdinReader(const StdinReader&) = delete;
    StdinReader& operator=(const StdinReader&) = delete;

    void Start();
    bool Finished() const { return finished_; }
    // Asks the thread to end and waits for it.
    void Stop();

  private:
    void Body();
    void ReadLines();
    void LogDroppedLine(size_t size) const;
    static void Report(std::exception_ptr error);

    size_t maxLineBytes_;
    std::function<bool()> shouldStop_;
    std::function<void(std::string)> onLine_;
    std::function<void()> onEnd_;
    int fd_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{false};
    int wakePipe_[2] = {-1, -1};  // Stop() writes here, so the reader need not wake up to look
    std::thread thread_;
};

}  // namespace rt
