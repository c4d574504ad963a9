// Cost of one message through the link, beyond the main loop's waits: the main application's
// side writes a command, the helper's event processing cuts and dispatches it, and its replies
// travel back framed. Also the framing of outgoing text on its own.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "exact_helper/App.h"
#include "exact_helper/MessageBound.h"
#include "exact_helper/SocketFileName.h"
#include "exact_helper/eXactDevice.h"
#include "runtime/MessageLink.h"

namespace {

// The main application's end: a listening socket in a private temporary folder, which becomes
// the helper's temporary folder.
class MainApplicationEnd {
  public:
    MainApplicationEnd() {
        std::string pattern = (std::filesystem::temp_directory_path() / "exact-bench.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
        if (const char* tmp = std::getenv("TMPDIR")) savedTmp_ = tmp;
        ::setenv("TMPDIR", folder_.c_str(), 1);
        listen_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder_ + "/" + exact::SocketFileName();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 1) != 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
    }
    ~MainApplicationEnd() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listen_);
        std::filesystem::remove_all(folder_);
        if (savedTmp_) {
            ::setenv("TMPDIR", savedTmp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    void Accept() { peer_ = ::accept(listen_, nullptr, nullptr); }
    void Send(const std::string& bytes) {
        if (::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("send");
        }
    }
    // Reads what has arrived without waiting; true once `count` terminators have come in.
    bool Received(size_t count) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) break;
            pending_.append(buffer, static_cast<size_t>(got));
        }
        size_t found = 0;
        for (size_t at = 0; (at = pending_.find(rt::kMessageTerminator, at)) != std::string::npos; ++found) {
            at += rt::kMessageTerminator.size();
        }
        if (found < count) return false;
        pending_.clear();
        return true;
    }

  private:
    std::string folder_;
    std::optional<std::string> savedTmp_;
    int listen_ = -1;
    int peer_ = -1;
    std::string pending_;
};

void BM_CommandRoundTrip(benchmark::State& state) {
    MainApplicationEnd mainApplication;
    exact::App app(0);
    auto device = exact::XRiteDevice::Create<exact::eXactDevice>();
    app.ProcessEvents(0);  // the deferred open connects the socket
    mainApplication.Accept();
    while (!mainApplication.Received(1)) app.ProcessEvents(0);  // "SocketConnected"

    const std::string command =
        rt::MessageLink(rt::Framing::Terminator, exact::kMaxMessageBytes).Framed({"ScanMode 1"});
    for (auto _ : state) {
        mainApplication.Send(command);
        // The log line of the command and the setter's echo.
        while (!mainApplication.Received(2)) app.ProcessEvents(0);
    }
}
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMicrosecond);

// An outgoing message as the helper sends a scan's data: a word and one long value, joined, made
// safe and framed in one buffer.
void BM_FramedMessage(benchmark::State& state) {
    const std::string value(static_cast<size_t>(state.range(0)), 'x');
    const rt::MessageLink link(rt::Framing::Terminator, exact::kMaxMessageBytes);
    for (auto _ : state) benchmark::DoNotOptimize(link.Framed({"ScanData", value}));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FramedMessage)->Arg(16)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

}  // namespace
