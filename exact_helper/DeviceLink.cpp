// The link to the main application: one local stream socket whose messages end with the
// terminator in both directions, with standard output as the fallback while it is not connected.

#include <optional>
#include <string>

#include "exact_helper/App.h"
#include "exact_helper/SocketFileName.h"
#include "exact_helper/XRiteDevice.h"
#include "runtime/Application.h"
#include "runtime/SystemLog.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace exact {

namespace {
constexpr int kQuitEventBudgetMs = 100;
// A message this long has used memory worth giving back to the system once it is done.
constexpr size_t kLongMessageBytes = size_t{1} << 20;
}  // namespace

rt::LocalSocket& XRiteDevice::Socket() {
    if (mSocket) return *mSocket;
    // The link is declared before the socket, and so outlives it.
    mSocket = std::make_unique<rt::LocalSocket>(mLink);
    mSocket->SetPath(rt::LocalSocket::TemporaryFolder() + "/" + SocketFileName());
    rt::SetHandlers(*mSocket, WeakSelf(), &XRiteDevice::SocketConnectedHandler,
                    &XRiteDevice::SocketDataAvailableHandler, &XRiteDevice::SocketErrorHandler);
    return *mSocket;
}

void XRiteDevice::WriteToMain(std::initializer_list<std::string_view> words) {
    // Built once, already framed; standard output takes the same bytes without the terminator.
    const std::string framed = mLink.Framed(words);
    auto& socket = Socket();
    if (socket.IsConnected()) {
        // A failed write shows itself through the socket's error event. A message that finds no
        // room behind those the main application has not taken yet is lost whole; only the
        // diagnostics say so, since the link itself is still up.
        if (!socket.Write(framed) && socket.IsConnected()) {
            rt::DebugLog("SenvolaEXactHelper: a message of " + std::to_string(framed.size()) +
                         " bytes was not sent: the main application does not take what waits before it");
        }
        socket.Flush();
    } else {
        rt::StdOutLine(mLink.TextOf(framed));
    }
}

void XRiteDevice::SocketConnectedHandler(rt::LocalSocket&) { WriteToMain({"SocketConnected"}); }

void XRiteDevice::SocketDataAvailableHandler(rt::LocalSocket&) {
    // Each message leaves the link before its dispatch, so a nested run of this handler starts
    // with the next one. Once a termination signal has come none is dispatched: the helper is
    // ending, and a peer that keeps sending cannot hold the end up.
    for (std::optional<rt::MessageLink::Message> message;
         !rt::TerminationRequested() && (message = mLink.Next());) {
        if (message->dropped) {
            // Its bytes are gone already; the main application learns of it, and the messages
            // behind it are served as usual.
            WriteToMain({"Log", mLink.DroppedNotice(message->size)});
        } else if (!message->text.empty()) {
            // A terminator with nothing in front of it is an empty message: nothing to dispatch.
            // Blanks only are dispatched, as the empty line. The received text itself is cleaned
            // and dispatched, so a long message is not held twice.
            const bool wasLong = message->size >= kLongMessageBytes;
            ProcessCommands(mLink.CleanedInPlace(std::move(message->text)));
            if (wasLong) rt::ReleaseFreedMemory();
        }
        rt::YieldThread();
    }
}

void XRiteDevice::SocketErrorHandler(rt::LocalSocket& socket) {
    const int64_t code = socket.LastErrorCode();
    Event_SocketError(code);
    auto& app = App::Current();
    const bool startReader = !mInputReader;
    if (startReader) {
        auto weak = WeakSelf();
        mInputReader = std::make_unique<rt::StdinReader>(
            kMaxMessageBytes, [&app] { return app.QuitApp.load(); },
            [weak](std::string line) {
                // Commands run on the main thread, never on the reader's own.
                rt::EventLoop::Main().Post([weak, line = rt::Trim(line)] {
                    if (auto self = weak.lock()) self->InputThreadHandler(line);
                });
            });
    }
    WriteToMain({"SocketReadError", std::to_string(code)});
    app.QuitApp = true;
    // The reader makes its first test of the stop flag only after this handler has set it.
    if (startReader) mInputReader->Start();
}

void XRiteDevice::InputThreadHandler(const std::string& line) {
    if (rt::TextEquals(line, "Quit")) {
        WriteToMain({"Quit"});
        auto& app = App::Current();
        // What is pending behind it gets a while to run before the helper ends. A "Quit" met in
        // that while only ends the helper, so "Quit"s that keep coming nest no level each.
        if (!mQuitEventsRunning) {
            mQuitEventsRunning = true;
            app.ProcessEvents(kQuitEventBudgetMs);
            mQuitEventsRunning = false;
        }
        app.QuitApp = true;
    } else if (rt::TextEquals(line, "Ack") || line.empty()) {
        return;
    } else {
        ProcessCommands(line);
    }
}

}  // namespace exact
