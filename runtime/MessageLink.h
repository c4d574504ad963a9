#pragma once
// The framing of a link between a helper and its main application, in both directions. It owns
// the received bytes, cuts them into complete messages, lets a long operation look at the messages
// waiting without taking them, bounds the size of one message, and builds each outgoing message
// once, already framed. It bounds what waits as well: whoever receives asks Full() before taking
// in more, and hears through OnRoom when taking a message has made room again. It knows nothing of
// sockets: whoever receives hands it the bytes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// Line framing: a line feed ends every message.
inline constexpr std::string_view kLineEnd = "\n";
// Terminator framing. The leading blank belongs to the terminator: "Quit <vx|vx>" carries "Quit".
inline constexpr std::string_view kMessageTerminator = " <vx|vx>";

enum class Framing { Line, Terminator };

// The bytes that end one message in the given framing.
std::string_view FramingEnd(Framing framing);

class MessageLink {
  public:
    // Read-ahead: what the link holds (the complete messages waiting and the message still
    // arriving), with what waits elsewhere on the same budget, before the receiver stops.
    static constexpr size_t kMaxWaitingBytes = size_t{32} << 20;

    struct Message {
        std::string text;  // as received, without its end
        // The message was longer than the bound; `size` bytes (its end not counted) were discarded.
        bool dropped = false;
        size_t size = 0;
    };

    // A message longer than maxMessageBytes is dropped: its bytes are discarded up to its end as
    // they arrive. Whoever makes a link sets that bound, as the longest message is the peer's
    // protocol's to say, not the framing's.
    MessageLink(Framing framing, size_t maxMessageBytes, size_t maxWaitingBytes = kMaxWaitingBytes);

    Framing framing() const { return framing_; }
    std::string_view End() const { return end_; }

    // Receiving. Bytes may arrive in pieces of any size; each byte is searched once, but for the
    // few at the close of a piece where an end may begin. Each message is kept in a buffer of its
    // own from its first byte on, and Next hands that buffer over: a message is never held twice.
    void Receive(std::string_view bytes);
    // Takes the first complete message, or a dropped one; none while nothing complete waits.
    std::optional<Message> Next();
    bool HasWaiting() const { return !waiting_.empty(); }
    // What the link holds in memory: what the complete messages waiting cost (see WaitingCost)
    // and the bytes of the message still arriving.
    size_t HeldBytes() const { return waitingCost_ + partial_.size(); }
    // What the link holds, with `alsoWaiting` bytes that share its budget (those waiting to be
    // sent on the same link), has reached the read-ahead bound while a complete message waits:
    // take in nothing more until one is taken. With nothing complete waiting the link is never
    // full, so the message still arriving can always complete (the message bound bounds it alone)
    // and be taken: a peer held in a write is never left waiting on a link that reads nothing.
    bool Full(size_t alsoWaiting = 0) const;
    // Called from Next when a message is taken after Full has said that the link holds its bound.
    void OnRoom(std::function<void()> room) { onRoom_ = std::move(room); }
    // Bytes held of the message still arriving (those of a message being dropped not counted).
    size_t PartialBytes() const { return partial_.size(); }

    // What one complete message costs while it waits, and so what it counts against the
    // read-ahead bound: its record (its share of the queue's blocks included), and the block of
    // its text when the text does not fit in the record. An empty message is never free, so a
    // flood of them fills the bound as any other messages do.
    static constexpr size_t kRecordBytes = sizeof(Message) + 16;
    static size_t WaitingCost(const Message& message);

    // Look-ahead. A cursor names a position in the sequence of received messages; LookAhead shows
    // `look` the text of every complete message from the cursor's position on that still waits, in
    // order, takes none of them and moves the cursor behind the last one. Dropped messages are
    // skipped. A cursor from FirstWaiting() starts at the first message waiting now.
    using Cursor = uint64_t;
    Cursor FirstWaiting() const { return firstSerial_; }
    template <typename Look>
    void LookAhead(Cursor& cursor, Look&& look) const {
        const Cursor end = firstSerial_ + waiting_.size();
        for (Cursor at = cursor < firstSerial_ ? firstSerial_ : cursor; at < end; ++at) {
            const Message& message = waiting_[static_cast<size_t>(at - firstSerial_)];
            if (!message.dropped) look(std::string_view(message.text));
        }
        if (cursor < end) cursor = end;
    }

    // A received message as a dispatcher takes it: blanks, tabs, CR and LF removed at both ends;
    // with line framing also every CR or LF left inside deleted, with nothing in its place.
    std::string Cleaned(std::string_view received) const;
    // The same, done in the taken text itself, so a long message is never held twice.
    std::string CleanedInPlace(std::string&& received) const;

    // Sending. The text with every message end inside it made harmless, so no text can end a
    // message early or forge one: line framing turns each CR and LF into a blank; terminator
    // framing replaces each terminator by one blank, also one that a replacement itself completes
    // with the bytes after it, until none is left.
    std::string Safe(std::string_view text) const;
    // The bytes of one outgoing message, built once into one buffer: the words joined by single
    // blanks, made safe as a whole, then the end.
    std::string Framed(std::initializer_list<std::string_view> words) const;
    // The message text of a framed message: the bytes without the end.
    std::string_view TextOf(std::string_view framed) const {
        return framed.substr(0, framed.size() - end_.size());
    }

    // The text a helper sends as "Log" for a dropped message of `size` bytes.
    std::string DroppedNotice(size_t size) const;

  private:
    void AppendSafe(std::string& out, std::string_view text) const;
    // Adds bytes of the message still arriving, or discards them once it is too long.
    void Keep(std::string_view bytes);
    // The message still arriving has reached its end.
    void Complete();

    Framing framing_;
    std::string_view end_;
    size_t max_;
    size_t maxWaiting_;
    std::function<void()> onRoom_;
    std::deque<Message> waiting_;
    size_t waitingCost_ = 0;    // what the complete messages waiting cost (WaitingCost)
    uint64_t firstSerial_ = 0;  // cursor position of waiting_.front()
    // The message still arriving; of one being dropped only the last bytes, where an end may begin.
    std::string partial_;
    bool dropping_ = false;
    size_t droppedBytes_ = 0;       // bytes of the message being dropped discarded so far
    mutable bool stopped_ = false;  // Full has said so since the last message was taken
};

}  // namespace rt
