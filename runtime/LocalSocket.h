#pragma once
// Non-blocking Unix-domain stream-socket client on the main event loop. Connected, data-available
// and error events are delivered from event processing (or Poll), never from inside the call that
// caused them. A peer that is not this process's own user is refused as a socket error.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace rt {

class LocalSocket {
  public:
    using Handler = std::function<void(LocalSocket&)>;

    LocalSocket();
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

    // Hands every received byte to `receiver` as it arrives, instead of keeping it here: the
    // receiver owns the received bytes from then on (Lookahead and Read see none). The
    // data-available event still fires.
    void SetReceiver(std::function<void(std::string_view)> receiver);
    // Takes in what the operating system holds now, without firing an event; a failed receive
    // shows in ReadError afterwards.
    void Receive();
    // Holds the calling thread for `seconds` (the rules of SleepSeconds) without firing an event
    // or taking bytes from the owner, but ends at once when the link fails: the peer closes, the
    // socket reports an error, or it had failed or been closed already. The error event then
    // follows at the next event processing; bytes received meanwhile stay for the owner. A link
    // that is not up yet is not watched and the hold runs its whole time. True when it ended
    // because the link failed.
    bool HoldUnlessFailed(double seconds);

    // All received bytes not yet read, without taking them.
    std::string Lookahead() const;
    std::string_view LookaheadView() const;
    size_t BytesAvailable() const;
    // Takes up to n received bytes.
    std::string Read(size_t n);

    // Sends what the socket takes now and queues the rest (the whole message when others wait
    // before it), which follows from event processing. False (write error set) when not connected or on a socket failure; a message is
    // either queued whole or not at all.
    bool Write(std::string_view data);
    // Waits (bounded) until every queued byte has been handed to the operating system.
    bool Flush();

    bool ReadError() const;
    bool WriteError() const;
    // errno value of the last failure (end of stream: ECONNRESET; refused peer: EACCES).
    int LastErrorCode() const;

    void Close();

    Handler OnConnected;
    Handler OnDataAvailable;
    Handler OnError;

    // The user's temporary folder: $TMPDIR when set and not empty, else /tmp (no trailing slash).
    static std::string TemporaryFolder();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rt
