#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestListener.h"
#include "TestSupport.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "runtime/LocalSocket.h"
#include "runtime/MessageLink.h"

namespace {

using rt::LocalSocket;
using rt::test::ProcessUntil;
using rt::test::TestListener;

// A payload whose every position is distinct enough to show lost, doubled or reordered bytes.
std::string Payload(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    if (size > 0) data.back() = '\n';
    return data;
}

// A read-ahead bound small enough for a test to fill quickly.
constexpr size_t kTestWaitingBytes = 256 * 1024;
// A message bound above the longest message these tests receive (3 MiB).
constexpr size_t kTestMessageBytes = size_t{4} << 20;

// Lines of 1 KiB each, their line feeds included, each beginning with its number.
constexpr size_t kNumberedLines = 2000;
std::string NumberedLines() {
    const std::string line(1023, 'l');
    std::string lines;
    for (size_t i = 0; i < kNumberedLines; ++i)
        lines += std::to_string(i) + line.substr(std::to_string(i).size()) + "\n";
    return lines;
}

class LocalSocketTest : public ::testing::Test {
  public:
    TestListener listener;
    rt::MessageLink link{rt::Framing::Line, kTestMessageBytes, kTestWaitingBytes};
    std::unique_ptr<LocalSocket> socket = std::make_unique<LocalSocket>(link);
    std::vector<std::string> events;
    bool insideCall = false;  // set around the socket's own calls: no event may fire there
    int occupying = -1;       // a raw client connection, closed at the end

    void SetUp() override {
        socket->SetPath(listener.Path());
        auto record = [this](const char* name) {
            return [this, name](LocalSocket&) {
                EXPECT_FALSE(insideCall) << name << " fired inside the call that caused it";
                events.emplace_back(name);
            };
        };
        socket->OnConnected = record("connected");
        socket->OnDataAvailable = record("data");
        socket->OnError = record("error");
    }
    void TearDown() override {
        socket.reset();
        if (occupying >= 0) ::close(occupying);
        rt::EventLoop::Main().SetErrorHandler({});
        rt::EventLoop::Main().ProcessEvents(0);
    }

    void Connect() {
        insideCall = true;
        socket->Connect();
        insideCall = false;
    }
    bool Write(std::string_view data) {
        insideCall = true;
        const bool ok = socket->Write(data);
        insideCall = false;
        return ok;
    }
    // The texts of the messages waiting in the link, taken.
    std::vector<std::string> Take() {
        std::vector<std::string> texts;
        while (auto message = link.Next()) texts.push_back(message->text);
        return texts;
    }
    bool Saw(const std::string& name) const {
        return std::find(events.begin(), events.end(), name) != events.end();
    }
    bool WaitFor(const std::string& name) {
        return ProcessUntil([&] { return Saw(name); });
    }
    // Connects to the listener and returns the accepted end.
    int Connected() {
        listener.Listen();
        Connect();
        EXPECT_TRUE(WaitFor("connected"));
        const int peer = listener.Accept();
        EXPECT_GE(peer, 0);
        return peer;
    }
};

TEST(LocalSocketFolderTest, TemporaryFolderIsTmpdirElseTmp) {
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        std::optional<std::string> tmpdir;
        std::string folder;
    };
    const Case cases[] = {
        {std::nullopt, "/tmp"},
        {"", "/tmp"},
        {"/run/user/1000", "/run/user/1000"},
        {"/run/user/1000/", "/run/user/1000"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        if (c.tmpdir) {
            ::setenv("TMPDIR", c.tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        EXPECT_EQ(LocalSocket::TemporaryFolder(), c.folder) << (c.tmpdir ? *c.tmpdir : "(unset)");
    }
    if (previous) {
        ::setenv("TMPDIR", previous->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

TEST_F(LocalSocketTest, ConnectsWithoutWaitingAndAnnouncesItFromEventProcessing) {
    listener.Listen();
    Connect();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(socket->IsConnected());  // not before the connected event
    ASSERT_TRUE(WaitFor("connected"));
    EXPECT_TRUE(socket->IsConnected());
    EXPECT_GE(listener.Accept(), 0);
    rt::EventLoop::Main().ProcessEvents(20);
    EXPECT_EQ(events, std::vector<std::string>{"connected"});
    EXPECT_FALSE(socket->ReadError());
    EXPECT_FALSE(socket->WriteError());
}

struct ConnectFailure {
    const char* name;
    std::function<void(LocalSocketTest&)> arrange;
    int code;
};

void PrintTo(const ConnectFailure& c, std::ostream* out) { *out << c.name; }

class LocalSocketConnectFailureTest : public LocalSocketTest,
                                      public ::testing::WithParamInterface<ConnectFailure> {};

TEST_P(LocalSocketConnectFailureTest, IsAnErrorEventWithItsCode) {
    GetParam().arrange(*this);
    Connect();
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(WaitFor("error"));
    rt::EventLoop::Main().ProcessEvents(10);
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(socket->LastErrorCode(), GetParam().code) << std::strerror(socket->LastErrorCode());
    EXPECT_FALSE(socket->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, LocalSocketConnectFailureTest,
    ::testing::Values(ConnectFailure{"NoSocketFile", [](LocalSocketTest&) {}, ENOENT},
                      ConnectFailure{"NobodyListening",
                                     [](LocalSocketTest& t) {
                                         t.listener.Listen();
                                         t.listener.StopListening();
                                     },
                                     ECONNREFUSED},
                      ConnectFailure{"PathTooLong",
                                     [](LocalSocketTest& t) {
                                         t.socket->SetPath(t.listener.Folder() + "/" + std::string(200, 'x'));
                                     },
                                     ENAMETOOLONG},
                      // The listener has not taken the one connection its queue holds.
                      ConnectFailure{"ListenerQueueFull",
                                     [](LocalSocketTest& t) {
                                         t.listener.Listen(0);
                                         t.occupying = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                                         sockaddr_un address{};
                                         address.sun_family = AF_UNIX;
                                         std::strcpy(address.sun_path, t.listener.Path().c_str());
                                         ASSERT_EQ(
                                             ::connect(t.occupying, reinterpret_cast<sockaddr*>(&address),
                                                       sizeof address),
                                             0);
                                     },
                                     EAGAIN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalSocketTest, HandsEveryByteToItsLinkInOrder) {
    const int peer = Connected();
    ASSERT_TRUE(TestListener::WriteAll(peer, "hello\nwor"));
    ASSERT_TRUE(WaitFor("data"));
    EXPECT_EQ(Take(), std::vector<std::string>{"hello"});
    EXPECT_EQ(link.PartialBytes(), 3u);

    events.clear();
    ASSERT_TRUE(TestListener::WriteAll(peer, "ld\n"));
    ASSERT_TRUE(WaitFor("data"));
    EXPECT_EQ(Take(), std::vector<std::string>{"world"});
    EXPECT_FALSE(socket->ReadError());
}

// A handler that processes events (a command that waits) still lets the socket read on: the
// bytes reach the link there, in order, and wait for whoever takes them after the handler.
TEST_F(LocalSocketTest, LinkGetsTheBytesThatArriveWhileAHandlerProcessesEvents) {
    const int peer = Connected();
    std::vector<std::string> seenInside;
    int dataEvents = 0;
    socket->OnDataAvailable = [&](LocalSocket&) {
        if (++dataEvents > 1) return;  // fired again inside the handler below
        TestListener::WriteAll(peer, "second\n");
        ProcessUntil([&] { return dataEvents > 1; });
        seenInside = Take();
    };
    ASSERT_TRUE(TestListener::WriteAll(peer, "first\n"));
    ProcessUntil([&] { return !seenInside.empty(); });
    EXPECT_EQ(seenInside, (std::vector<std::string>{"first", "second"}));
    EXPECT_GE(dataEvents, 2);
}

TEST_F(LocalSocketTest, ReadsALargeStreamCompletely) {
    const int peer = Connected();
    const std::string sent = Payload(3 * 1024 * 1024);
    std::thread writer([&] { TestListener::WriteAll(peer, sent); });
    std::vector<std::string> received;
    ProcessUntil([&] {
        for (std::string& text : Take()) received.push_back(std::move(text));
        return !received.empty();
    });
    writer.join();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0] + "\n" == sent)
        << "received " << received[0].size() << " of " << sent.size() << " bytes";
}

// Lines sent faster than they are taken fill the link up to its bound and no further: the rest
// waits in the operating system, the peer's writes block, and taking messages lets reading go on
// with nothing lost or reordered.
TEST_F(LocalSocketTest, ReadAheadStopsAtTheLinkBoundUntilMessagesAreTaken) {
    const int peer = Connected();
    constexpr size_t kLines = kNumberedLines;
    const std::string sent = NumberedLines();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        TestListener::WriteAll(peer, sent);
        written = true;
    });
    socket->OnDataAvailable = [](LocalSocket&) {};  // takes nothing: the messages wait
    ProcessUntil([&] { return link.Full(); });
    rt::EventLoop::Main().ProcessEvents(200);
    EXPECT_TRUE(link.Full());
    EXPECT_FALSE(written) << "the peer must wait while the link is full";
    std::vector<std::string> received = Take();
    EXPECT_LE(received.size() * 1024, kTestWaitingBytes + 64 * 1024) << "read beyond the bound";
    ProcessUntil([&] {
        for (std::string& text : Take()) received.push_back(std::move(text));
        return received.size() >= kLines;
    });
    writer.join();
    ASSERT_EQ(received.size(), kLines);
    for (size_t i = 0; i < kLines; ++i) ASSERT_EQ(received[i] + "\n", sent.substr(i * 1024, 1024)) << i;
}

// What waits to be sent shares the read-ahead bound with what waits received. While a peer that
// does not read holds the bound in the send queue, the socket still reads the message arriving
// to its end, as nothing complete waits (a peer held in its write must not face a link that reads
// nothing), but no further: the peer's writes wait until the queue drains, and nothing is lost.
TEST_F(LocalSocketTest, WhatWaitsToBeSentSharesTheReadAheadBound) {
    const int peer = Connected();
    const std::string reply = Payload(size_t{1} << 20);
    ASSERT_TRUE(Write(reply));  // the peer reads nothing yet: most of it waits to be sent
    const std::string longLine = std::string(4 * kTestWaitingBytes, 'x') + "\n";
    const std::string sent = longLine + NumberedLines();
    constexpr size_t kLines = kNumberedLines;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        TestListener::WriteAll(peer, sent);
        written = true;
    });
    socket->OnDataAvailable = [](LocalSocket&) {};  // takes nothing: the messages wait
    ASSERT_TRUE(ProcessUntil([&] { return link.HasWaiting(); })) << "the message arriving never completed";
    EXPECT_EQ(link.Next()->text.size(), longLine.size() - 1);
    // At most what completes the next line is read now: less than the bound.
    rt::EventLoop::Main().ProcessEvents(200);
    EXPECT_LT(link.HeldBytes(), kTestWaitingBytes) << "read on while the bound is held";
    EXPECT_FALSE(written) << "the peer must wait while the bound is held";
    std::string received;
    std::thread reader([&] { received = TestListener::ReadExactly(peer, reply.size()); });
    std::vector<std::string> lines;
    ProcessUntil([&] {
        for (std::string& text : Take()) lines.push_back(std::move(text));
        return lines.size() >= kLines;
    });
    reader.join();
    writer.join();
    EXPECT_TRUE(received == reply) << "got " << received.size() << " bytes";
    ASSERT_EQ(lines.size(), kLines);
    for (size_t i = 0; i < kLines; ++i)
        ASSERT_EQ(lines[i] + "\n", sent.substr(longLine.size() + i * 1024, 1024)) << i;
}

// A data handler that fails on one message leaves the messages behind it waiting in the link;
// they are handed on at the next event processing, not when the next bytes happen to arrive.
TEST_F(LocalSocketTest, MessagesBehindAFailingHandlerAreHandedOnWithoutNewBytes) {
    std::vector<std::string> errors;
    rt::EventLoop::Main().SetErrorHandler(
        [&](std::exception_ptr e) { errors.push_back(rt::ToRuntimeException(e).Message); });
    const int peer = Connected();
    std::vector<std::string> handled;
    socket->OnDataAvailable = [&](LocalSocket&) {
        while (auto message = link.Next()) {
            handled.push_back(message->text);
            if (message->text == "fails") throw std::runtime_error("handler failed");
        }
    };
    ASSERT_TRUE(TestListener::WriteAll(peer, "first\nfails\nthird\nfourth\n"));
    EXPECT_TRUE(ProcessUntil([&] { return handled.size() == 4; }));
    EXPECT_EQ(handled, (std::vector<std::string>{"first", "fails", "third", "fourth"}));
    EXPECT_EQ(errors, std::vector<std::string>{"handler failed"});
}

TEST_F(LocalSocketTest, WritesWholeMessagesOfAnySize) {
    const int peer = Connected();
    for (size_t size : {size_t{1}, size_t{65537}, size_t{4 * 1024 * 1024}}) {
        const std::string message = Payload(size);
        std::string received;
        std::thread reader([&] { received = TestListener::ReadExactly(peer, size); });
        EXPECT_TRUE(Write(message)) << size;
        EXPECT_FALSE(socket->WriteError());
        ProcessUntil([&] { return !reader.joinable() || received.size() == size; }, 1.0);
        reader.join();
        EXPECT_TRUE(received == message) << "size " << size << ": got " << received.size() << " bytes";
    }
    EXPECT_EQ(events, std::vector<std::string>{"connected"});
}

TEST_F(LocalSocketTest, FlushHandsEveryQueuedByteToTheSystem) {
    const int peer = Connected();
    const std::string message = Payload(4 * 1024 * 1024);
    std::string received;
    std::thread reader([&] { received = TestListener::ReadExactly(peer, message.size()); });
    EXPECT_TRUE(Write(message));
    EXPECT_TRUE(socket->Flush());
    // No event processing from here on: what the reader gets was sent by Write and Flush alone.
    reader.join();
    EXPECT_TRUE(received == message) << "got " << received.size() << " bytes";
}

// A peer that does not read: what waits to be sent stays within the bound. A message that finds
// no room is refused whole (the link stays up and fires no error), one that fits still goes, a
// peer that let a whole wait pass is not waited for again, and once it reads it gets every
// message that was taken, in order, none in part.
TEST_F(LocalSocketTest, WhatWaitsToBeSentIsBoundedAndAMessageWithoutRoomIsRefusedWhole) {
    const int peer = Connected();
    const size_t big = LocalSocket::kMaxQueuedBytes / 2 + LocalSocket::kMaxQueuedBytes / 8;
    const std::string first(big, 'a');
    const std::string refused(big, 'b');
    const std::string small(1024, 'c');
    EXPECT_TRUE(Write(first)) << "the message in front always goes";
    EXPECT_FALSE(Write(refused));
    EXPECT_TRUE(socket->WriteError());
    EXPECT_EQ(socket->LastErrorCode(), ENOBUFS);
    EXPECT_TRUE(socket->IsConnected());
    EXPECT_TRUE(Write(small)) << "a message that fits behind the others is queued";
    EXPECT_FALSE(socket->WriteError());
    EXPECT_FALSE(Write(refused)) << "still no room";
    EXPECT_FALSE(socket->Flush());
    std::string received;
    std::thread reader([&] { received = TestListener::ReadExactly(peer, first.size() + small.size()); });
    ProcessUntil([&] { return received.size() == first.size() + small.size(); }, 10.0);
    reader.join();
    EXPECT_TRUE(received == first + small) << "got " << received.size() << " bytes";
    // A peer that reads again gets what is sent next.
    std::thread again([&] { received = TestListener::ReadExactly(peer, small.size()); });
    EXPECT_TRUE(Write(small));
    EXPECT_TRUE(socket->Flush());
    again.join();
    EXPECT_EQ(received, small);
    rt::EventLoop::Main().ProcessEvents(10);
    EXPECT_EQ(events, std::vector<std::string>{"connected"});
}

TEST_F(LocalSocketTest, EndOfStreamIsAnErrorAfterTheLastData) {
    const int peer = Connected();
    ASSERT_TRUE(TestListener::WriteAll(peer, "last\n"));
    listener.CloseAccepted();
    ASSERT_TRUE(WaitFor("error"));
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "data", "error"}));
    EXPECT_EQ(socket->LastErrorCode(), ECONNRESET);
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_EQ(Take(), std::vector<std::string>{"last"}) << "data received before the end must stay";
}

TEST_F(LocalSocketTest, ResetByThePeerIsAReadError) {
    Connected();
    bool readErrorInHandler = false;
    socket->OnError = [&](LocalSocket& s) {
        readErrorInHandler = s.ReadError();
        events.emplace_back("error");
    };
    ASSERT_TRUE(Write("unread by the peer\n"));
    ASSERT_TRUE(socket->Flush());
    // Closing with unread data resets the connection instead of ending it.
    listener.CloseAccepted();
    ASSERT_TRUE(WaitFor("error"));
    EXPECT_TRUE(readErrorInHandler);
    EXPECT_EQ(socket->LastErrorCode(), ECONNRESET);
}

TEST_F(LocalSocketTest, WriteToAVanishedPeerFailsWithoutSignal) {
    struct sigaction previous {};
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fatal, &previous);  // a signal would end this test process
    Connected();
    listener.CloseAccepted();
    EXPECT_FALSE(Write("too late\n"));
    EXPECT_TRUE(socket->WriteError());
    EXPECT_EQ(socket->LastErrorCode(), EPIPE);
    ASSERT_TRUE(WaitFor("error"));
    EXPECT_FALSE(socket->IsConnected());
    // A retry fails too, and the code still names the first failure.
    EXPECT_FALSE(Write("again\n"));
    EXPECT_TRUE(socket->WriteError());
    EXPECT_EQ(socket->LastErrorCode(), EPIPE);
    EXPECT_FALSE(socket->Flush());
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(LocalSocketTest, WriteBeforeConnectingFailsAndASuccessfulOneClearsTheError) {
    EXPECT_FALSE(Write("early\n"));
    EXPECT_TRUE(socket->WriteError());
    EXPECT_EQ(socket->LastErrorCode(), ENOTCONN);
    EXPECT_FALSE(socket->Flush());
    rt::EventLoop::Main().ProcessEvents(10);
    EXPECT_TRUE(events.empty());

    const int peer = Connected();
    EXPECT_TRUE(Write("now\n"));
    EXPECT_FALSE(socket->WriteError());
    EXPECT_EQ(TestListener::ReadExactly(peer, 4), "now\n");
}

TEST_F(LocalSocketTest, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    listener.ListenAsUser(65534, 65534);
    Connect();
    ASSERT_TRUE(WaitFor("error"));
    rt::EventLoop::Main().ProcessEvents(20);
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(socket->LastErrorCode(), EACCES);
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_FALSE(Write("secret\n"));
}

TEST_F(LocalSocketTest, PollDeliversEventsWithoutEventProcessing) {
    listener.Listen();
    Connect();
    socket->Poll();
    EXPECT_EQ(events, std::vector<std::string>{"connected"});
    const int peer = listener.Accept();
    ASSERT_TRUE(TestListener::WriteAll(peer, "x\n"));
    for (int i = 0; i < 200 && !Saw("data"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        socket->Poll();
    }
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "data"}));
    EXPECT_EQ(Take(), std::vector<std::string>{"x"});
}

// The one wiring of both helpers' sockets: each event reaches its member handler while the owner
// lives, and nothing once it is gone.
TEST_F(LocalSocketTest, SetHandlersReachesTheOwnerOnlyWhileItLives) {
    struct Owner {
        std::vector<std::string> seen;
        void Connected(LocalSocket&) { seen.emplace_back("connected"); }
        void Data(LocalSocket&) { seen.emplace_back("data"); }
        void Error(LocalSocket&) { seen.emplace_back("error"); }
    };
    auto owner = std::make_shared<Owner>();
    rt::SetHandlers(*socket, std::weak_ptr<Owner>(owner), &Owner::Connected, &Owner::Data, &Owner::Error);
    listener.Listen();
    Connect();
    ASSERT_TRUE(ProcessUntil([&] { return owner->seen.size() == 1; }));
    const int peer = listener.Accept();
    ASSERT_TRUE(TestListener::WriteAll(peer, "x\n"));
    ASSERT_TRUE(ProcessUntil([&] { return owner->seen.size() == 2; }));
    EXPECT_EQ(owner->seen, (std::vector<std::string>{"connected", "data"}));
    const std::weak_ptr<Owner> gone = owner;
    owner.reset();
    listener.CloseAccepted();
    // The error event comes, and reaches nobody.
    ASSERT_TRUE(ProcessUntil([&] { return !socket->IsConnected(); }));
    rt::EventLoop::Main().ProcessEvents(20);
    EXPECT_TRUE(gone.expired());
}

TEST_F(LocalSocketTest, HandlerMayDestroyItsSocket) {
    listener.Listen();
    socket->OnConnected = [&](LocalSocket&) { socket.reset(); };
    Connect();
    ASSERT_TRUE(ProcessUntil([&] { return socket == nullptr; }));
    rt::EventLoop::Main().ProcessEvents(20);
}

TEST_F(LocalSocketTest, FailingHandlerDoesNotSwallowTheEventsAfterIt) {
    std::vector<std::string> errors;
    rt::EventLoop::Main().SetErrorHandler(
        [&](std::exception_ptr e) { errors.push_back(rt::ToRuntimeException(e).Message); });
    const int peer = Connected();
    socket->OnDataAvailable = [](LocalSocket&) { throw std::runtime_error("handler failed"); };
    ASSERT_TRUE(TestListener::WriteAll(peer, "x\n"));
    listener.CloseAccepted();
    EXPECT_TRUE(WaitFor("error"));
    EXPECT_EQ(errors, std::vector<std::string>{"handler failed"});
}

TEST_F(LocalSocketTest, HoldEndsEarlyOnlyWhenTheLinkFailsAndFiresNothingItself) {
    insideCall = true;
    EXPECT_FALSE(socket->HoldUnlessFailed(0.01)) << "a link not up yet is not watched";
    insideCall = false;
    const int peer = Connected();
    events.clear();
    ASSERT_TRUE(TestListener::WriteAll(peer, "held\n"));
    insideCall = true;
    EXPECT_FALSE(socket->HoldUnlessFailed(0.05)) << "incoming bytes do not end the hold";
    listener.CloseAccepted();
    EXPECT_TRUE(socket->HoldUnlessFailed(1e9));
    insideCall = false;
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(socket->IsConnected());
    ASSERT_TRUE(WaitFor("error"));
    EXPECT_EQ(events, (std::vector<std::string>{"data", "error"}));
    EXPECT_EQ(socket->LastErrorCode(), ECONNRESET);
    EXPECT_EQ(Take(), std::vector<std::string>{"held"});
    EXPECT_TRUE(socket->HoldUnlessFailed(1e9)) << "a failed link ends the hold at once";
}

// A full link cannot read up to the end of the stream: the peer's close still ends a hold, and
// the error event follows once the lines before the end have been taken.
TEST_F(LocalSocketTest, HoldOnAFullLinkEndsWhenThePeerClosesAndNoLineIsLost) {
    const int peer = Connected();
    // What is left in the system once the link is full must fit the writer's send buffer, or the
    // writer never gets to its close. The kernel counts a chunk that was read in part at its whole
    // size until the rest is read, so the default buffer (about 208 KB) can fill up before the
    // lines do: the buffer is made ample (forced where allowed, else up to the system's maximum).
    const int ample = 4 * 1024 * 1024;
    if (setsockopt(peer, SOL_SOCKET, SO_SNDBUFFORCE, &ample, sizeof ample) != 0) {
        setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &ample, sizeof ample);
    }
    socket->OnDataAvailable = [](LocalSocket&) {};  // takes nothing: the messages wait
    // The bound, one more read and some: lines are left in the system when the link is full, yet
    // few enough for the writer's buffer, so the writer gets to its close.
    constexpr size_t kLines = kTestWaitingBytes / 1024 + 100;
    std::string lines;
    for (size_t i = 0; i < kLines; ++i) lines += std::string(1023, 'h') + "\n";
    std::thread writer([&] {
        TestListener::WriteAll(peer, lines);
        listener.CloseAccepted();
    });
    ProcessUntil([&] { return link.Full(); });
    insideCall = true;
    const bool ended = socket->HoldUnlessFailed(1e9);  // the writer's close ends it
    insideCall = false;
    EXPECT_TRUE(ended);
    size_t received = 0;
    ProcessUntil([&] {
        received += Take().size();
        return Saw("error");
    });
    writer.join();
    received += Take().size();
    EXPECT_EQ(received, kLines);
    EXPECT_EQ(socket->LastErrorCode(), ECONNRESET);
}

TEST_F(LocalSocketTest, CloseEndsTheLink) {
    const int peer = Connected();
    socket->Close();
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_TRUE(TestListener::SeesEndOfStream(peer));
    EXPECT_FALSE(Write("after close\n"));
}

}  // namespace
