#include "exact_helper/ShellLink.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace exact {

namespace {
constexpr size_t kReadChunk = 64 * 1024;
}  // namespace

std::optional<std::string> DescriptorLineInput::ReadWaitingLine() {
    size_t end = pending_.find('\n', searched_);
    if (end == std::string::npos && !ended_) {
        searched_ = pending_.size();
        Fill();
        end = pending_.find('\n', searched_);
    }
    if (end == std::string::npos) {
        searched_ = pending_.size();
        // The last line of an input that has ended needs no line end.
        if (!ended_ || start_ == pending_.size()) return std::nullopt;
        end = pending_.size();
    }
    std::string line = pending_.substr(start_, end - start_);
    start_ = searched_ = std::min(end + 1, pending_.size());
    // Taken lines are dropped once they make up most of the buffer, so each byte moves O(1) times.
    if (start_ > pending_.size() / 2) {
        pending_.erase(0, start_);
        searched_ -= start_;
        start_ = 0;
    }
    return line;
}

void DescriptorLineInput::Fill() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) return;
    char buffer[kReadChunk];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
        pending_.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended_ = true;
    }
}

}  // namespace exact
