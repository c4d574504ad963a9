// The socket link to the main application, the senders every other area uses, and the
// standard-input reader that takes over when the link fails in a development build.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "i1io_helper/App.h"
#include "i1io_helper/i1IODevice.h"
#include "runtime/Application.h"
#include "runtime/Errors.h"
#include "runtime/StdIO.h"
#include "runtime/SystemLog.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

constexpr const char* kSocketFileName = "SenvolaI1IO";
constexpr int kWriteTries = 4;
// How much of a failing line its error report quotes, the note of a cut included.
constexpr size_t kShownLineBytes = 1024;
// A line this long has used memory worth giving back to the system once it is done.
constexpr size_t kLongLineBytes = size_t{1} << 20;

// Holds a flag set for the length of a scope, also when an error leaves it.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
};

// The end of one command handed from the standard-input reader to the main loop.
class CommandDone {
  public:
    // Marks the command done when the scope ends, also when an error leaves it.
    class Signal {
      public:
        explicit Signal(CommandDone& done) : done_(done) {}
        ~Signal() {
            std::lock_guard<std::mutex> lock(done_.mutex_);
            done_.done_ = true;
            done_.changed_.notify_all();
        }
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;

      private:
        CommandDone& done_;
    };

    // Waits until the command is done or `giveUp` says so (asked every 100 ms).
    template <typename GiveUp>
    void WaitUnless(GiveUp giveUp) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_ && !giveUp()) changed_.wait_for(lock, std::chrono::milliseconds(100));
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

}  // namespace

void i1IODevice::SystemLog(std::string_view text, int64_t /*level*/) { rt::StdOutLine(text); }

rt::LocalSocket* i1IODevice::IPC() {
    if (mIPC) return mIPC.get();
    try {
        // The socket is the device's own and dies with it, so the link it feeds is always there.
        auto socket = std::make_unique<rt::LocalSocket>(mLink);
        socket->SetPath(rt::LocalSocket::TemporaryFolder() + "/" + kSocketFileName);
        rt::SetHandlers(*socket, weak_from_this(), &i1IODevice::IPCConnectHandler,
                        &i1IODevice::IPCDataAvailableHandler, &i1IODevice::IPCErrorHandler);
        mIPC = std::move(socket);
        mIPC->Connect();
    } catch (...) {
        // Nothing is reported here: whoever needs the missing link fails on its own.
        return nullptr;
    }
    return mIPC.get();
}

rt::LocalSocket& i1IODevice::Link() {
    rt::LocalSocket* link = IPC();
    if (link == nullptr) throw rt::NilObjectException("The socket link could not be made");
    return *link;
}

// An error escaping a socket handler ends the helper with exit status 1 and a trace for whoever
// looks after the machine. A vendor function that cannot be bound is also named to the main
// application, as inside a scan, so that it can tell the end from a crash.
void i1IODevice::ReportHandlerError(std::string_view where) {
    App::Instance().QuitWithFailure();
    const std::exception_ptr escaped = std::current_exception();
    try {
        const rt::RuntimeException error = rt::ToRuntimeException(escaped);
        const std::string text = "i1IOHelper ended by an error in " + std::string(where) + ": Exception " +
                                 std::to_string(error.ErrorNumber) + " " + error.Message;
        rt::DebugLog(text);
        rt::SystemLog(rt::LogLevel::Error, text);
    } catch (...) {
        // The helper is ending anyway; a trace that cannot be written is not worth more.
    }
    try {
        ReportMissingFunction(escaped);
    } catch (...) {
        // Nor is a message that cannot be sent: the trace above already says it.
    }
}

void i1IODevice::IPCConnectHandler(rt::LocalSocket&) {
    try {
        mLinkUp = true;
        Announce(ClassEvent::Connected);
        WriteToSocket({"SocketConnected"});
    } catch (...) {
        ReportHandlerError("the socket connected handler");
    }
}

// Lines run strictly one after another in arrival order, each to its end. A command that
// processes events (the dispatcher's step before every command, the wait before a patch list,
// calibration and connection waits) lets the socket read on, and its data events land here: the
// new lines wait in the link, and the loop below takes them once the running command is over.
void i1IODevice::IPCDataAvailableHandler(rt::LocalSocket& socket) {
    if (mCommandRunning) return;
    {
        FlagScope running(mCommandRunning);
        // Every complete line is dispatched, also those behind a "Quit" or behind a command that
        // failed and so ends the helper: the main loop only ends after this handler has returned.
        // Once a termination signal has come, none is: what they would do to the instrument is
        // not asked for any more, and a peer that keeps sending cannot hold the end up.
        for (std::optional<rt::MessageLink::Message> message;
             !rt::TerminationRequested() && (message = mLink.Next());) {
            std::string shown;  // the start of the line in hand, for the report of an error in it
            try {
                if (message->dropped) {
                    WritetoLog(mLink.DroppedNotice(message->size));
                    continue;
                }
                // The line is the received text itself, cleaned in place and handed on: a long
                // command (a patch list) is held once.
                std::string line = mLink.CleanedInPlace(std::move(message->text));
                shown = rt::Excerpt(line, kShownLineBytes);
                const bool wasLong = line.size() >= kLongLineBytes;
                socket.Receive();  // takes in what has arrived, so a failed receive shows now
                if (socket.ReadError()) {
                    WriteToSocket({"ReadError"});
                } else {
                    ProcessCommand(std::move(line));
                }
                if (wasLong) rt::ReleaseFreedMemory();
            } catch (...) {
                ReportHandlerError("the command \"" + shown + "\"");
            }
            rt::YieldThread();
        }
    }
    RunWaitingInput();
}

void i1IODevice::RunInOrder(std::function<void()> command) {
    mWaitingInput.push_back(std::move(command));
    RunWaitingInput();
}

void i1IODevice::RunWaitingInput() {
    if (mCommandRunning) return;
    FlagScope running(mCommandRunning);
    // After a termination signal the commands still waiting are dropped, as the socket's are.
    while (!mWaitingInput.empty() && !rt::TerminationRequested()) {
        std::function<void()> command = std::move(mWaitingInput.front());
        mWaitingInput.pop_front();
        command();
    }
}

void i1IODevice::IPCErrorHandler(rt::LocalSocket& socket) {
    try {
        mLinkUp = false;
        const std::string code = std::to_string(socket.LastErrorCode());
        SystemLog("i1IOHelper: IPC error " + code);
        SystemLog("Fallback to console input");
        WriteToSocket({"SocketError", code});
        // A release build ends here; its reader sees the flag before it reads anything, so
        // standard input is never read. A development build takes its commands from there.
        if (App::Instance().BuildStage() != 0) App::Instance().QuitApp = true;
        InputThreadHandler();
    } catch (...) {
        ReportHandlerError("the socket error handler");
    }
}

void i1IODevice::WriteToSocket(std::initializer_list<std::string_view> words) {
    // The message is built once, framed; the echo on standard output comes from the same bytes.
    const std::string framed = mLink.Framed(words);
    const std::string_view line = mLink.TextOf(framed);
    const bool isQuit = rt::TextEquals(line, "Quit");
    rt::LocalSocket& link = Link();
    if (!mLinkUp || !link.IsConnected()) {
        // Nothing is queued: a message sent while the link is down never reaches the socket.
        if (!isQuit) SystemLog(line);
        return;
    }
    for (int failed = 0; failed < kWriteTries; ++failed) {
        // A write delivers the whole line or nothing, so a retry never repeats part of a line.
        if (link.Write(framed) && !link.WriteError()) {
            rt::StdOutLine("i1IOIPCHelper  wrote to socket ", line);
            link.Flush();
            return;
        }
        SystemLog(PortName() + " Socket Write Error ");
        rt::YieldThread();
    }
    SystemLog("i1IOIPCHelper Socket write retry error");
    if (isQuit || mClosingAfterWriteFailure || HoldWriteFailureForFinish()) return;
    FlagScope closing(mClosingAfterWriteFailure);
    Close();
}

void i1IODevice::WriteError(const std::string& message) {
    if (!message.empty()) {
        WriteToSocket({"DeviceError", message});
        return;
    }
    std::string code;
    std::string text;
    {
        FlagScope reading(mReadingLastError);
        code = LastError();
        text = LastErrorString();
    }
    WriteToSocket({"DeviceError", code + " " + text});
}

void i1IODevice::WritetoLog(const std::string& text) { WriteToSocket({"Log", text}); }

// The reader runs on its own thread but never runs a command there: each line it reads is handed
// to the main loop, and the reader waits until that command is over before it reads on, so
// commands from standard input run one after the other and never alongside the main thread.
void i1IODevice::InputThreadHandler() {
    if (mInputReader) return;  // one reader for the one standard input
    auto quitRead = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<i1IODevice> weak = weak_from_this();
    auto shouldStop = [quitRead] { return App::Instance().QuitApp || *quitRead; };
    auto onLine = [weak, quitRead](std::string text) {
        std::string line = rt::Trim(text);
        if (line.empty()) return;
        const bool isQuit = rt::TextEquals(line, "Quit");
        if (isQuit) *quitRead = true;  // nothing after "Quit" is read
        auto done = std::make_shared<CommandDone>();
        rt::EventLoop::Main().Post([weak, line, isQuit, done] {
            auto device = weak.lock();
            if (!device) {
                CommandDone::Signal signal(*done);
                return;
            }
            // A line from standard input waits for a command still running, as a socket line does.
            device->RunInOrder([weak, line, isQuit, done] {
                CommandDone::Signal signal(*done);
                auto device = weak.lock();
                if (!device) return;
                device->ProcessCommand(line);
                if (isQuit) {
                    rt::EventLoop::Main().ProcessEvents(100);
                    App::Instance().QuitApp = true;
                }
            });
        });
        // Once the main loop has ended, a command still waiting is never run.
        done->WaitUnless([] { return App::Instance().QuitApp.load(); });
    };
    // Once standard input has ended no command can come any more: the helper ends in order,
    // after the commands read before the end.
    auto onEnd = [weak, quitRead] {
        if (App::Instance().QuitApp || *quitRead) return;
        rt::EventLoop::Main().Post([weak] {
            if (auto device = weak.lock()) device->RunInOrder([] { App::Instance().QuitApp = true; });
        });
    };
    mInputReader = std::make_unique<rt::StdinReader>(kMaxLineBytes, shouldStop, onLine, onEnd);
    mInputReader->Start();
}

}  // namespace i1io
