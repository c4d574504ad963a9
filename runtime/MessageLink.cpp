#include "runtime/MessageLink.h"

#include <algorithm>
#include <cstring>

#include "runtime/Pieces.h"

namespace rt {

namespace {

// A message that outgrows this gets at once all the room its bound allows.
constexpr size_t kGrownBytes = 1 << 20;
// What the allocator adds to a block: its header and the rounding of its size.
constexpr size_t kBlockOverhead = 32;
// The longest text a string keeps in itself, without a block of its own.
const size_t kTextInRecord = std::string().capacity();

}  // namespace

std::string_view FramingEnd(Framing framing) {
    return framing == Framing::Line ? kLineEnd : kMessageTerminator;
}

MessageLink::MessageLink(Framing framing, size_t maxMessageBytes, size_t maxWaitingBytes)
    : framing_(framing), end_(FramingEnd(framing)), max_(maxMessageBytes), maxWaiting_(maxWaitingBytes) {}

void MessageLink::Receive(std::string_view bytes) {
    const size_t tail = end_.size() - 1;  // an end still arriving can begin this close to the close
    if (tail > 0 && !partial_.empty() && !bytes.empty()) {
        // An end that began in the bytes kept before and completes in these.
        const size_t before = std::min(tail, partial_.size());
        std::string seam = partial_.substr(partial_.size() - before);
        seam.append(bytes.substr(0, tail));
        const size_t found = seam.find(end_);
        if (found < before) {
            partial_.resize(partial_.size() - (before - found));
            Complete();
            bytes.remove_prefix(end_.size() - (before - found));
        }
    }
    while (!bytes.empty()) {
        const size_t found = bytes.find(end_);
        if (found == std::string_view::npos) {
            Keep(bytes);
            return;
        }
        if (partial_.empty() && !dropping_ && found <= max_) {
            // A message that came whole in these bytes: its text is made in its place at once.
            Message& message = waiting_.emplace_back();
            message.text.assign(bytes.substr(0, found));
            message.size = found;
            waitingCost_ += WaitingCost(message);
        } else {
            Keep(bytes.substr(0, found));
            Complete();
        }
        bytes.remove_prefix(found + end_.size());
    }
}

// Growing by doubling would copy a long message again and again and leave each outgrown block
// behind, resident until the allocator trims it. So a message beyond 1 MiB gets at once all the
// room its bound allows; room not yet written to costs no memory, and the buffer leaves with the
// message, so what it holds is what the message is.
void MessageLink::Keep(std::string_view bytes) {
    const size_t tail = end_.size() - 1;
    const size_t all = partial_.size() + bytes.size();
    if (!dropping_ && all <= max_ + tail) {
        if (all > partial_.capacity() && all > kGrownBytes) partial_.reserve(max_ + tail);
        partial_.append(bytes);
        return;
    }
    // Too long: only the last bytes stay, as an end may begin there, and the buffer goes.
    const size_t kept = std::min(all, tail);
    std::string last;
    if (bytes.size() < kept) last = partial_.substr(partial_.size() - (kept - bytes.size()));
    last.append(bytes.substr(bytes.size() - std::min(kept, bytes.size())));
    partial_.swap(last);
    droppedBytes_ += all - kept;
    dropping_ = true;
}

void MessageLink::Complete() {
    Message message;
    if (dropping_ || partial_.size() > max_) {
        message.dropped = true;
        message.size = droppedBytes_ + partial_.size();
        std::string().swap(partial_);
        dropping_ = false;
        droppedBytes_ = 0;
    } else {
        message.size = partial_.size();
        message.text.swap(partial_);
    }
    waitingCost_ += WaitingCost(message);
    waiting_.push_back(std::move(message));
}

size_t MessageLink::WaitingCost(const Message& message) {
    const size_t capacity = message.text.capacity();
    if (capacity <= kTextInRecord) return kRecordBytes;
    // Beyond kGrownBytes the text was given all the room its bound allows at once; the room it
    // never wrote to costs nothing. Below that its whole block counts, room left by growing too.
    const size_t block = capacity > kGrownBytes ? message.text.size() : capacity;
    return kRecordBytes + block + kBlockOverhead;
}

bool MessageLink::Full(size_t alsoWaiting) const {
    if (waiting_.empty() || HeldBytes() + alsoWaiting < maxWaiting_) return false;
    stopped_ = true;
    return true;
}

std::optional<MessageLink::Message> MessageLink::Next() {
    if (waiting_.empty()) return std::nullopt;
    std::optional<Message> message(std::move(waiting_.front()));
    waiting_.pop_front();
    ++firstSerial_;
    waitingCost_ -= WaitingCost(*message);
    if (stopped_) {
        stopped_ = false;
        if (onRoom_) onRoom_();
    }
    return message;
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
