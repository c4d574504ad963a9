// A main application that stops reading: it listens in a host's folder, sends whole messages
// with blocking writes and reads nothing until asked to, so whatever a helper sends meanwhile
// waits in the helper. Header only; for the tests of what waits to be sent.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/MessageLink.h"

namespace e2e {

class SilentPeer {
  public:
    // Listens on folder/fileName; the helper started afterwards with that folder as its
    // temporary folder connects here.
    SilentPeer(const std::string& folder, const std::string& fileName, rt::Framing framing)
        : path_(folder + "/" + fileName), link_(framing, size_t{64} << 20) {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (listen_ < 0 || path_.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 1) != 0)
            throw std::runtime_error("cannot listen on " + path_);
    }
    ~SilentPeer() {
        if (connection_ >= 0) ::close(connection_);
        if (listen_ >= 0) ::close(listen_);
        ::unlink(path_.c_str());
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    bool Accept(std::chrono::milliseconds timeout) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        connection_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0;
    }

    // Sends the message and its end, waiting as long as the helper takes to read it, and reads
    // nothing meanwhile.
    bool Send(std::string_view message) const {
        return SendAll(message) && SendAll(rt::FramingEnd(link_.framing()));
    }
    // Sends the messages one after the other the same way; false from the first that fails.
    bool Send(const std::vector<std::string>& messages) const {
        for (const std::string& message : messages)
            if (!Send(message)) return false;
        return true;
    }

    // Reads until a message starting with `prefix` has arrived; every message read, that one last.
    std::optional<std::vector<std::string>> ReadUntil(std::string_view prefix,
                                                      std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<std::string> messages;
        for (;;) {
            while (auto message = link_.Next()) {
                messages.push_back(message->dropped ? "<dropped>" : message->text);
                if (messages.back().starts_with(prefix)) return messages;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{connection_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
            char chunk[64 * 1024];
            const ssize_t got = ::recv(connection_, chunk, sizeof chunk, 0);
            if (got <= 0) return std::nullopt;
            link_.Receive(std::string_view(chunk, static_cast<size_t>(got)));
        }
    }

  private:
    bool SendAll(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    std::string path_;
    int listen_ = -1;
    int connection_ = -1;
    rt::MessageLink link_;
};

// What a silent peer got after it read again, and the helper's memory figures (KiB): only whole
// messages of those expected, in their order; the peak within twice one exchange (a message and
// its replies) and 32 MiB, with the link's bounds as full as they are here: what waits received
// and what waits to be sent share the 32 MiB, and beyond it there are only the message still
// arriving (up to the helper's message bound, as it completes when nothing complete waits), the
// message in hand and the reply being built; resident memory afterwards within 16 MiB of what it
// was before.
struct Figures {
    long oneExchange = 0;
    long peak = 0;
    long before = 0;
    long after = 0;
};
inline void ExpectWholeInOrderAndBounded(const std::vector<std::string>& received,
                                         const std::vector<std::string>& expected, const Figures& kib) {
    size_t next = 0;
    for (const std::string& message : received) {
        while (next < expected.size() && expected[next] != message) ++next;
        ASSERT_LT(next, expected.size()) << "a message out of order or in part: " << message.substr(0, 80);
        ++next;
    }
    constexpr long kMiB = 1024;
    std::printf(
        "[ figures  ] silent peer: %zu of %zu messages arrived; peak %ld MiB, resident %ld MiB before, "
        "%ld MiB after\n",
        received.size(), expected.size(), kib.peak / kMiB, kib.before / kMiB, kib.after / kMiB);
    EXPECT_LT(kib.peak, 2 * kib.oneExchange + 32 * kMiB) << "peak " << kib.peak << " KiB";
    EXPECT_LT(kib.after - kib.before, 16 * kMiB)
        << "resident " << kib.before << " KiB before, " << kib.after << " after";
}

}  // namespace e2e
