#pragma once
// Non-blocking Unix-domain stream-socket client on the main event loop. Connected, data-available
// and error events are delivered from event processing (or Poll), never from inside the call that
// caused them. A peer that is not this process's own user is refused as a socket error. Every
// received byte goes to the socket's message link, which owns it. What waits there and what
// waits to be sent share the link's read-ahead bound: while they hold it and a complete message
// waits, nothing more is read (the bytes wait in the operating system and the peer waits) until
// a message is taken or the peer takes what waits for it; a message still arriving while none
// complete waits is always read to its end. What waits to be sent is bounded on its own as well
// (kMaxQueuedBytes): a message that finds no room is not sent at all.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/MessageLink.h"

namespace rt {

class LocalSocket {
  public:
    using Handler = std::function<void(LocalSocket&)>;

    // `receiver` must outlive the socket.
    explicit LocalSocket(MessageLink& receiver);
    ~LocalSocket();
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    void SetPath(std::string path);
    const std::string& Path() const;

    // Starts connecting; success arrives as the connected event, failure as the error event.
    void Connect();
    // True from the delivery of the connected event until the link fails or is closed.
    bool IsConnected() const;

    // Reads what the operating system holds and fires pending events now.
    void Poll();

    // Takes in what the operating system holds now (as far as the link has room), without firing
    // an event; a failed receive shows in ReadError afterwards.
    void Receive();
    // Holds the calling thread for `seconds` (the rules of SleepSeconds) without firing an event
    // or taking messages from the link, but ends at once when the link fails: the peer closes,
    // the socket reports an error, or it had failed or been closed already. The error event then
    // follows at the next event processing; bytes received meanwhile go to the link. While the
    // link is full, a peer that has closed ends the hold too, and the error event follows once the
    // bytes before the end have been taken in. A link that is not up yet is not watched and the
    // hold runs its whole time. True when it ended because the link failed.
    bool HoldUnlessFailed(double seconds);

    // What may wait to be sent. A message that would take the queue beyond it waits (bounded, as
    // Flush does) for the peer to make room; one that finds none is refused whole. A message
    // finding the queue empty always goes, however long. Each long message waits in a buffer of
    // its own, freed once it is sent.
    static constexpr size_t kMaxQueuedBytes = size_t{32} << 20;

    // Sends what the socket takes now and queues the rest (the whole message when others wait
    // before it), which follows from event processing. False (write error set) when not connected,
    // on a socket failure, or when the queue has no room for the message (ENOBUFS; the link stays
    // up and fires no error); a message is either queued whole or not at all.
    bool Write(std::string_view data);
    // Waits (bounded) until every queued byte has been handed to the operating system. A peer that
    // took nothing during a whole wait is not waited for again until it takes bytes: it cannot
    // hold the helper for the full wait at every message. The wait is 5 s at most, and on the
    // program's way out no longer than rt::LimitOutputWait allows (runtime/StdIO.h).
    bool Flush();

    bool ReadError() const;
    bool WriteError() const;
    // errno value of the last failure (end of stream: ECONNRESET; refused peer: EACCES).
    int LastErrorCode() const;

    void Close();

    Handler OnConnected;
    // Fired when bytes have arrived; a handler that fails while complete messages still wait in
    // the link is fired again at the next event processing, so none of them waits for new bytes.
    Handler OnDataAvailable;
    Handler OnError;

    // The user's temporary folder: $TMPDIR when set and not empty, else /tmp (no trailing slash).
    static std::string TemporaryFolder();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Wires the socket's three events to member handlers of `owner`, reached through a weak
// reference: once the owner is gone an event reaches nothing.
template <typename Owner>
void SetHandlers(LocalSocket& socket, std::weak_ptr<Owner> owner,
                 void (std::type_identity_t<Owner>::*connected)(LocalSocket&),
                 void (std::type_identity_t<Owner>::*dataAvailable)(LocalSocket&),
                 void (std::type_identity_t<Owner>::*error)(LocalSocket&)) {
    auto to = [&owner](void (Owner::*handler)(LocalSocket&)) {
        return [owner, handler](LocalSocket& s) {
            if (auto self = owner.lock()) (self.get()->*handler)(s);
        };
    };
    socket.OnConnected = to(connected);
    socket.OnDataAvailable = to(dataAvailable);
    socket.OnError = to(error);
}

}  // namespace rt
