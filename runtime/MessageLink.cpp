#include "runtime/MessageLink.h"

#include <algorithm>
#include <cstring>

namespace rt {

namespace {

// Taken bytes are removed from the front of the buffer once they are this many and more than half.
constexpr size_t kCompactBytes = 64 * 1024;
// An emptied buffer gives back memory above this, so one long message does not keep it.
constexpr size_t kKeptCapacity = 1 << 20;
// What one read of a socket hands on at most.
constexpr size_t kOneRead = 64 * 1024;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The white space that rt::Trim removes, for trimming a long text in place.
bool IsTrimmed(char c) { return c == ' ' || c == '\t' || IsLineEnd(c); }

}  // namespace

std::string_view FramingEnd(Framing framing) {
    return framing == Framing::Line ? kLineEnd : kMessageTerminator;
}

MessageLink::MessageLink(Framing framing, size_t maxMessageBytes, size_t maxWaitingBytes)
    : framing_(framing), end_(FramingEnd(framing)), max_(maxMessageBytes), maxWaiting_(maxWaitingBytes) {}

// Offsets count the bytes kept: the discarded part of a message being dropped never existed for
// them, so only the bytes of the message still arriving move when it is discarded.
void MessageLink::Receive(std::string_view bytes) {
    MakeRoom(bytes.size());
    buffer_.append(bytes);
    const size_t tail = end_.size() - 1;  // an end still arriving can begin this close to the end
    while (true) {
        const uint64_t from = std::max(searched_, partialBegin_);
        const size_t found = std::string_view(buffer_).find(end_, static_cast<size_t>(from - base_));
        const uint64_t bufferEnd = base_ + buffer_.size();
        if (found == std::string_view::npos) {
            searched_ = std::max(partialBegin_, bufferEnd >= tail ? bufferEnd - tail : 0);
            const size_t partial = static_cast<size_t>(bufferEnd - partialBegin_);
            if (dropping_ || partial > max_ + tail) {
                // Only the last bytes stay: an end may be starting there.
                const size_t kept = std::min(partial, tail);
                const size_t discarded = partial - kept;
                buffer_.erase(static_cast<size_t>(partialBegin_ - base_), discarded);
                droppedBytes_ += discarded;
                dropping_ = true;
                searched_ = partialBegin_;
            }
            break;
        }
        const uint64_t at = base_ + found;
        Waiting message{partialBegin_, static_cast<size_t>(at - partialBegin_), at + end_.size(), false};
        if (dropping_ || message.length > max_) {
            message.dropped = true;
            message.length += droppedBytes_;
            dropping_ = false;
            droppedBytes_ = 0;
        }
        waiting_.push_back(message);
        partialBegin_ = searched_ = message.next;
    }
}

// Growing by doubling would leave each outgrown block behind, resident until the allocator trims
// it, and copy what is held every time. So the taken bytes in front go first, and a buffer beyond
// the size kept gets at once all the room the bounds can ask of it: the messages waiting, the one
// still arriving and one more read. Room not yet written to costs no memory.
void MessageLink::MakeRoom(size_t incoming) {
    if (buffer_.size() + incoming <= buffer_.capacity()) return;
    if (consumed_ > base_) {
        buffer_.erase(0, static_cast<size_t>(consumed_ - base_));
        base_ = consumed_;
    }
    const size_t needed = buffer_.size() + incoming;
    if (needed > buffer_.capacity() && needed > kKeptCapacity)
        buffer_.reserve(std::max(needed, maxWaiting_ + max_ + end_.size() + kOneRead));
}

std::optional<MessageLink::Message> MessageLink::Next() {
    if (waiting_.empty()) return std::nullopt;
    const bool wasFull = Full();
    const Waiting waiting = waiting_.front();
    waiting_.pop_front();
    ++firstSerial_;
    Message message;
    message.dropped = waiting.dropped;
    message.size = waiting.length;
    const size_t at = static_cast<size_t>(waiting.begin - base_);
    const size_t behind = static_cast<size_t>(waiting.next - base_);
    if (!waiting.dropped && at == 0 && waiting.length > kCompactBytes &&
        buffer_.size() - behind <= kCompactBytes) {
        // A long message that is nearly all the buffer leaves in it: the buffer becomes the text,
        // and only the few bytes behind it are copied, so the message is never held twice.
        std::string rest = buffer_.substr(behind);
        message.text = std::move(buffer_);
        message.text.resize(waiting.length);
        buffer_ = std::move(rest);
        base_ = consumed_ = waiting.next;
    } else {
        if (!waiting.dropped) message.text = buffer_.substr(at, waiting.length);
        consumed_ = waiting.next;
        Compact();
    }
    if (wasFull && !Full() && onRoom_) onRoom_();
    return message;
}

void MessageLink::Compact() {
    const size_t taken = static_cast<size_t>(consumed_ - base_);
    if (taken == buffer_.size()) {
        buffer_.clear();
        if (buffer_.capacity() > kKeptCapacity) buffer_.shrink_to_fit();
    } else if (taken > kCompactBytes && taken > buffer_.size() / 2) {
        buffer_.erase(0, taken);
    } else {
        return;
    }
    base_ = consumed_;
}

size_t MessageLink::PartialBytes() const {
    return static_cast<size_t>(base_ + buffer_.size() - partialBegin_);
}

std::string MessageLink::Cleaned(std::string_view received) const {
    return CleanedInPlace(std::string(received));
}

std::string MessageLink::CleanedInPlace(std::string&& received) const {
    std::string text = std::move(received);
    size_t end = text.size();
    while (end > 0 && IsTrimmed(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && IsTrimmed(text[begin])) ++begin;
    text.resize(end);
    text.erase(0, begin);
    if (framing_ == Framing::Line) std::erase_if(text, IsLineEnd);
    return text;
}

void MessageLink::AppendSafe(std::string& out, std::string_view text) const {
    if (framing_ == Framing::Line) {
        const size_t from = out.size();
        out.append(text);
        // Line ends inside a message are rare: two fast searches usually find none.
        if (std::memchr(text.data(), '\n', text.size()) != nullptr ||
            std::memchr(text.data(), '\r', text.size()) != nullptr) {
            std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), IsLineEnd, ' ');
        }
        return;
    }
    // Checking the end of what has been written so far, whenever the terminator's last byte
    // arrives, catches a terminator that a replacement blank or a joining blank completes, and
    // keeps the pass linear.
    const char last = end_.back();
    size_t from = 0;
    while (from < text.size()) {
        const size_t hit = text.find(last, from);
        const size_t upTo = hit == std::string_view::npos ? text.size() : hit + 1;
        out.append(text.substr(from, upTo - from));
        from = upTo;
        if (hit != std::string_view::npos && out.size() >= end_.size() &&
            std::string_view(out).substr(out.size() - end_.size()) == end_) {
            out.resize(out.size() - end_.size());
            out.push_back(' ');
        }
    }
}

std::string MessageLink::Safe(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    AppendSafe(out, text);
    return out;
}

std::string MessageLink::Framed(std::initializer_list<std::string_view> words) const {
    size_t size = end_.size() + (words.size() > 0 ? words.size() - 1 : 0);
    for (std::string_view word : words) size += word.size();
    std::string out;
    out.reserve(size);
    bool first = true;
    for (std::string_view word : words) {
        if (!first) AppendSafe(out, " ");  // a joining blank can complete a terminator too
        AppendSafe(out, word);
        first = false;
    }
    // A safe text followed by the end holds exactly one end, at its close: neither end shares a
    // prefix with its own suffix.
    out.append(end_);
    return out;
}

std::string MessageLink::DroppedNotice(size_t size) const {
    return "A message of " + std::to_string(size) + " bytes was dropped: longer than " +
           std::to_string(max_) + " bytes";
}

}  // namespace rt
