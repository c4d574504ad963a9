// The link to the main application: one local stream socket whose messages end with the
// terminator in both directions, with standard output as the fallback while it is not connected.

#include <string>

#include "exact_helper/App.h"
#include "exact_helper/MessageFraming.h"
#include "exact_helper/XRiteDevice.h"
#include "runtime/Application.h"
#include "runtime/Text.h"

namespace {
constexpr int kQuitEventBudgetMs = 100;
}  // namespace

rt::LocalSocket& XRiteDevice::Socket() {
    if (mSocket) return *mSocket;
    mSocket = std::make_unique<rt::LocalSocket>();
    mSocket->SetPath(rt::LocalSocket::TemporaryFolder() + "/" + exact::SocketFileName());
    auto weak = WeakSelf();
    mSocket->OnDataAvailable = [weak](rt::LocalSocket& socket) {
        if (auto self = weak.lock()) self->SocketDataAvailableHandler(socket);
    };
    mSocket->OnError = [weak](rt::LocalSocket& socket) {
        if (auto self = weak.lock()) self->SocketErrorHandler(socket);
    };
    mSocket->OnConnected = [weak](rt::LocalSocket& socket) {
        if (auto self = weak.lock()) self->SocketConnectedHandler(socket);
    };
    return *mSocket;
}

void XRiteDevice::WriteToMain(std::initializer_list<std::string_view> words) {
    std::string text;
    for (auto word = words.begin(); word != words.end(); ++word) {
        if (word != words.begin()) text.push_back(' ');
        text.append(*word);
    }
    auto& socket = Socket();
    if (socket.IsConnected()) {
        // A failed write shows itself through the socket's error event.
        socket.Write(exact::FramedMessage(text));
        socket.Flush();
    } else {
        rt::StdOutLine(exact::WithoutTerminator(text));
    }
}

void XRiteDevice::SocketConnectedHandler(rt::LocalSocket&) { WriteToMain({"SocketConnected"}); }

void XRiteDevice::SocketDataAvailableHandler(rt::LocalSocket& socket) {
    for (;;) {
        const auto waiting = socket.LookaheadView();
        const size_t from = std::min(mSearchedBytes, waiting.size());
        const size_t position = exact::FindTerminator(waiting, from);
        if (position == std::string_view::npos) {
            mSearchedBytes = exact::SearchedWithoutTerminator(waiting);
            return;
        }
        // The message and its terminator leave the socket before the dispatch, so a nested run
        // of this handler starts with the next message.
        mSearchedBytes = 0;
        std::string message = position > 0 ? rt::Trim(socket.Read(position)) : std::string();
        socket.Read(exact::kMessageTerminator.size());
        if (position > 0) ProcessCommands(message);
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
        mInputReader =
            std::make_unique<rt::StdinReader>([&app] { return app.QuitApp.load(); },
                                              [weak](std::string line) {
                                                  // Commands run on the main thread, never on the reader's
                                                  // own.
                                                  rt::EventLoop::Main().Post([weak, line = rt::Trim(line)] {
                                                      if (auto self = weak.lock())
                                                          self->InputThreadHandler(line);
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
        App::Current().ProcessEvents(kQuitEventBudgetMs);
        App::Current().QuitApp = true;
    } else if (rt::TextEquals(line, "Ack") || line.empty()) {
        return;
    } else {
        ProcessCommands(line);
    }
}
