#include "Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace i1sim {

std::string FloatText(float value) {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string QuotedText(std::string_view text) {
    // Every call writes its keys and values so; plain printable ASCII needs no escape, and the
    // literal is the text in quotes without building a JSON value.
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
    if (plain) return std::string("\"").append(text).append("\"");
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

JournalLine& JournalLine::Raw(std::string_view name, std::string_view value) {
    if (!kept_) return *this;
    line_.append(" ").append(name).append("=").append(value);
    return *this;
}

JournalLine& JournalLine::Text(std::string_view name, const char* text) {
    if (!kept_) return *this;
    return Raw(name, text ? QuotedText(text) : "null");
}

JournalLine& JournalLine::Number(std::string_view name, int64_t value) {
    if (!kept_) return *this;
    return Raw(name, std::to_string(value));
}

JournalLine& JournalLine::Point(std::string_view name, I1_Point point) {
    if (!kept_) return *this;
    return Raw(name, FloatText(point.x) + "," + FloatText(point.y));
}

JournalLine& JournalLine::Pointer(std::string_view name, const void* pointer) {
    return Raw(name, pointer ? "set" : "null");
}

JournalLine& JournalLine::Result(int64_t result) { return kept_ ? Result(std::to_string(result)) : *this; }

JournalLine& JournalLine::Result(std::string_view result) {
    if (!kept_) return *this;
    result_ = result;
    return *this;
}

JournalLine& JournalLine::Out(std::string_view name, std::string_view value) {
    if (!kept_) return *this;
    outs_.append(" ").append(name).append("=").append(value);
    return *this;
}

std::string JournalLine::str() const {
    return result_.empty() ? line_ + outs_ : line_ + " -> " + result_ + outs_;
}

Journal::~Journal() { Close(); }

void Journal::Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (path.empty()) return;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("cannot open the journal " + path + ": " + std::strerror(errno));
}

void Journal::Close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Journal::IsOpen() {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void Journal::Write(const JournalLine& line) {
    if (!line.Kept()) return;  // made while no journal was kept: nothing to write, no lock to take
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    const std::string text = line.str() + "\n";
    // One write per line on an append-only file: lines never interleave, nothing waits in a buffer.
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk must not take the instrument down; the journal is a diagnostic
        data += n;
        left -= size_t(n);
    }
}

}  // namespace i1sim
