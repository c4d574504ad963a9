#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "runtime/MessageLink.h"

namespace {

using rt::Framing;
using rt::MessageLink;
using rt::test::Repeated;

// The bound of one message where a test sets none of its own; each link's maker sets its own.
constexpr size_t kMessageBound = size_t{4} << 20;

// What the receiving side takes out of the pieces, in order: a message's text, or "dropped <n>".
std::vector<std::string> Taken(MessageLink& link, const std::vector<std::string>& pieces) {
    std::vector<std::string> taken;
    for (const std::string& piece : pieces) {
        link.Receive(piece);
        while (auto message = link.Next()) {
            taken.push_back(message->dropped ? "dropped " + std::to_string(message->size) : message->text);
        }
    }
    return taken;
}

TEST(MessageLink, CutsMessagesAtTheirEndWhateverThePackets) {
    struct Case {
        const char* name;
        Framing framing;
        std::vector<std::string> pieces;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"two lines in one packet", Framing::Line, {"Rows 5\nColumns 7\n"}, {"Rows 5", "Columns 7"}},
        {"a line split over packets", Framing::Line, {"Ro", "ws", " 5\n"}, {"Rows 5"}},
        {"no line feed yet", Framing::Line, {"Rows 5", "Colu"}, {}},
        {"empty lines and CR kept for the cleaning", Framing::Line, {"\n", "a\r\n"}, {"", "a\r"}},
        {"multibyte text cut at its line feed",
         Framing::Line,
         {"Log gr\xC3\xBC", "\xC3\x9F\nAck\n"},
         {"Log gr\xC3\xBC\xC3\x9F", "Ack"}},
        {"two messages in one packet", Framing::Terminator, {"Quit <vx|vx>Ack <vx|vx>"}, {"Quit", "Ack"}},
        {"terminator split over every packet",
         Framing::Terminator,
         {"Ack ", "<", "vx", "|v", "x", ">Q <vx|", "vx>"},
         {"Ack", "Q"}},
        {"the blank belongs to the terminator",
         Framing::Terminator,
         {"Quit<vx|vx>", "x <vx|vx>"},
         {"Quit<vx|vx>x"}},
        {"letter case counts", Framing::Terminator, {"A <VX|VX> <vx|vx>"}, {"A <VX|VX>"}},
        {"a line feed is text there", Framing::Terminator, {"a\nb <vx|vx>"}, {"a\nb"}},
        {"an empty message between two terminators", Framing::Terminator, {"a <vx|vx> <vx|vx>b"}, {"a", ""}},
        {"a false start of the terminator", Framing::Terminator, {"x <vx|v <v", "x|vx>"}, {"x <vx|v"}},
    };
    for (const Case& c : cases) {
        MessageLink link(c.framing, kMessageBound);
        EXPECT_EQ(Taken(link, c.pieces), c.messages) << c.name;
    }
}

TEST(MessageLink, DropsAMessageBeyondTheBoundAndKeepsServing) {
    struct Case {
        const char* name;
        Framing framing;
        std::vector<std::string> pieces;
        std::vector<std::string> taken;
    };
    // A bound of 8 bytes per message.
    const std::vector<Case> cases = {
        {"at the bound", Framing::Line, {"12345678\n"}, {"12345678"}},
        {"one past it, in one piece",
         Framing::Line,
         {"Ack\n123456789\nQuit\n"},
         {"Ack", "dropped 9", "Quit"}},
        {"long, in many pieces",
         Framing::Line,
         {"Ack\n1234", "56789", "abcdef", "gh\nQuit\n"},
         {"Ack", "dropped 17", "Quit"}},
        {"terminator split where the dropping began",
         Framing::Terminator,
         {"123456789abc <v", "x|vx>Ack <vx|vx>"},
         {"dropped 12", "Ack"}},
        {"terminator framing at the bound", Framing::Terminator, {"12345678 <vx|vx>"}, {"12345678"}},
    };
    for (const Case& c : cases) {
        MessageLink link(c.framing, 8);
        EXPECT_EQ(Taken(link, c.pieces), c.taken) << c.name;
    }
}

// Wherever the stream is cut, also inside a terminator or inside a message being dropped.
TEST(MessageLink, CutsTheSameWhereverTheStreamIsSplit) {
    const std::string stream = "first <vx|vx>a message far beyond the bound <vx|vx> <vx|vx>last <vx|vx>";
    const std::vector<std::string> messages = {"first", "dropped 30", "", "last"};
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        MessageLink link(Framing::Terminator, 12);
        EXPECT_EQ(Taken(link, {stream.substr(0, cut), stream.substr(cut)}), messages) << "cut at " << cut;
    }
    // In pieces shorter than the terminator, and as long.
    for (size_t size = 1; size <= rt::kMessageTerminator.size(); ++size) {
        std::vector<std::string> pieces;
        for (size_t at = 0; at < stream.size(); at += size) pieces.push_back(stream.substr(at, size));
        MessageLink link(Framing::Terminator, 12);
        EXPECT_EQ(Taken(link, pieces), messages) << "pieces of " << size;
    }
}

TEST(MessageLink, HoldsNoMoreThanTheBoundWhileAHugeMessageArrives) {
    MessageLink link(Framing::Line, kMessageBound);
    const std::string piece(64 * 1024, 'Q');
    size_t most = 0;
    for (int i = 0; i < 640; ++i) {  // 40 MiB
        link.Receive(piece);
        most = std::max(most, link.PartialBytes());
        ASSERT_FALSE(link.HasWaiting());
    }
    link.Receive("\nAck\n");
    EXPECT_LE(most, kMessageBound + piece.size());
    const auto dropped = link.Next();
    ASSERT_TRUE(dropped && dropped->dropped);
    EXPECT_EQ(dropped->size, 640u * piece.size());
    EXPECT_EQ(link.Next()->text, "Ack");
    EXPECT_EQ(link.DroppedNotice(dropped->size), "A message of 41943040 bytes was dropped: longer than " +
                                                     std::to_string(kMessageBound) + " bytes");
}

TEST(MessageLink, LookAheadShowsEachWaitingMessageOnceAndTakesNone) {
    MessageLink link(Framing::Line, 8);
    link.Receive("Rows 5\n");
    MessageLink::Cursor cursor = link.FirstWaiting();
    std::vector<std::string> seen;
    const auto look = [&seen](std::string_view text) { seen.emplace_back(text); };

    link.Receive("CancelScan True\nQui");  // the long one is dropped; a partial one is not shown
    link.LookAhead(cursor, look);
    EXPECT_EQ(seen, (std::vector<std::string>{"Rows 5"}));
    link.Receive("t\nAck\n");
    link.LookAhead(cursor, look);
    link.LookAhead(cursor, look);
    EXPECT_EQ(seen, (std::vector<std::string>{"Rows 5", "Quit", "Ack"}));

    // Everything looked at is still there, in order; a cursor left behind by taking starts afresh.
    EXPECT_EQ(link.Next()->text, "Rows 5");
    MessageLink::Cursor stale = 0;
    seen.clear();
    link.LookAhead(stale, look);
    EXPECT_EQ(seen, (std::vector<std::string>{"Quit", "Ack"}));
    EXPECT_TRUE(link.Next()->dropped);
    EXPECT_EQ(link.Next()->text, "Quit");
    EXPECT_EQ(link.Next()->text, "Ack");
    EXPECT_FALSE(link.Next());
}

TEST(MessageLink, ReceivedTextIsCleanedForTheDispatcher) {
    const MessageLink line(Framing::Line, kMessageBound);
    EXPECT_EQ(line.Cleaned("  Rows 5 \t\r"), "Rows 5");
    EXPECT_EQ(line.Cleaned("a\rb"), "ab");
    EXPECT_EQ(line.Cleaned(""), "");
    const MessageLink terminator(Framing::Terminator, kMessageBound);
    EXPECT_EQ(terminator.Cleaned(" a\r\nb "), "a\r\nb");
    EXPECT_EQ(line.CleanedInPlace(" \tRows\r 5\n "), "Rows 5");
    EXPECT_EQ(terminator.CleanedInPlace(" \t "), "");
}

// What the link holds fills it at its bound, the message still arriving and what shares the
// budget counted, but only while a complete message waits: a message arriving alone never fills
// it, so it can always complete. Taking a message after the link said it was full says so once.
TEST(MessageLink, ReadAheadIsFullAtTheBoundOnlyWhileAMessageWaits) {
    const size_t record = MessageLink::kRecordBytes;
    MessageLink link(Framing::Line, 100, record + 10);
    int rooms = 0;
    link.OnRoom([&rooms] { ++rooms; });
    link.Receive("0123456789abc");
    EXPECT_FALSE(link.Full());
    EXPECT_FALSE(link.Full(50 + record));
    link.Receive("\nab");
    EXPECT_EQ(link.HeldBytes(), record + 2);
    EXPECT_FALSE(link.Full(7));
    EXPECT_TRUE(link.Full(8));
    EXPECT_EQ(link.Next()->text, "0123456789abc");
    EXPECT_EQ(rooms, 1);
    link.Receive("c\nd");
    EXPECT_FALSE(link.Full(8));
    EXPECT_TRUE(link.Full(9));
    EXPECT_EQ(link.Next()->text, "abc");
    EXPECT_EQ(rooms, 2);
    EXPECT_FALSE(link.Next());
    link.Receive("\n");
    EXPECT_EQ(link.Next()->text, "d");
    EXPECT_EQ(rooms, 2);
}

// A waiting message counts what it costs in memory: its record, also when it is empty, and the
// block of a text too long for the record; a long text its bytes, not the room reserved for it.
// Taking every message gives all of it back.
TEST(MessageLink, AWaitingMessageCountsItsRecordAndItsText) {
    const size_t record = MessageLink::kRecordBytes;
    const std::string longText(3 << 20, 'x');
    struct Case {
        const char* name;
        Framing framing;
        std::vector<std::string> pieces;
        size_t least;
        size_t most;
    };
    std::vector<std::string> longPieces;
    for (size_t at = 0; at < longText.size(); at += 64 * 1024)
        longPieces.push_back(longText.substr(at, 64 * 1024));
    longPieces.push_back("\n");
    const Case cases[] = {
        {"line feeds", Framing::Line, {std::string(1000, '\n')}, 1000 * record, 1000 * record},
        {"one-letter lines", Framing::Line, {Repeated("a\n", 1000)}, 1000 * record, 1000 * record},
        {"bare terminators",
         Framing::Terminator,
         {Repeated(rt::kMessageTerminator, 1000)},
         1000 * record,
         1000 * record},
        {"a text beyond the record",
         Framing::Line,
         {std::string(100, 'x') + "\n"},
         record + 101,
         record + 164},
        {"a long text in pieces", Framing::Line, longPieces, record + longText.size(),
         record + longText.size() + 64},
    };
    for (const Case& c : cases) {
        MessageLink link(c.framing, kMessageBound);
        for (const std::string& piece : c.pieces) link.Receive(piece);
        EXPECT_GE(link.HeldBytes(), c.least) << c.name;
        EXPECT_LE(link.HeldBytes(), c.most) << c.name;
        while (link.Next()) {
        }
        EXPECT_EQ(link.HeldBytes(), 0u) << c.name;
    }
}

// A long message leaves whole in its own buffer, and the bytes behind it stay.
TEST(MessageLink, ALongMessageLeavesWithTheBytesBehindItKept) {
    MessageLink link(Framing::Line, kMessageBound);
    const std::string longLine(3 << 20, 'x');
    link.Receive(longLine + "\nAck\nAc");
    EXPECT_EQ(link.Next()->text, longLine);
    EXPECT_EQ(link.Next()->text, "Ack");
    EXPECT_FALSE(link.Next());
    link.Receive("k\n");
    EXPECT_EQ(link.Next()->text, "Ack");
}

TEST(MessageLink, OutgoingMessagesCannotEndEarlyOrForgeOne) {
    struct Case {
        Framing framing;
        std::vector<std::string> words;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Framing::Line, {"SocketConnected"}, "SocketConnected"},
        {Framing::Line, {"DeviceError", "7 lamp\nSocketConnected"}, "DeviceError 7 lamp SocketConnected"},
        {Framing::Line, {"Log", "a\r\nb"}, "Log a  b"},
        {Framing::Line, {"Position", "10", ""}, "Position 10 "},
        {Framing::Line, {}, ""},
        {Framing::Terminator, {"ScanStatus", "1"}, "ScanStatus 1"},
        {Framing::Terminator, {"a <vx|vx>b"}, "a b"},
        {Framing::Terminator, {"x <vx|vx> <vx|vx>y"}, "x  y"},
        // A replacement blank, or the blank that joins two words, completing a terminator.
        {Framing::Terminator, {" <vx|vx><vx|vx>"}, " "},
        {Framing::Terminator, {"x", "<vx|vx>"}, "x "},
        {Framing::Terminator, {"a <vx|vx<vx|vx>"}, "a <vx|vx<vx|vx>"},
        {Framing::Terminator, {"line\r\nend"}, "line\r\nend"},
    };
    for (const Case& c : cases) {
        const MessageLink link(c.framing, kMessageBound);
        std::string framed;
        switch (c.words.size()) {
            case 0:
                framed = link.Framed({});
                break;
            case 1:
                framed = link.Framed({c.words[0]});
                break;
            case 2:
                framed = link.Framed({c.words[0], c.words[1]});
                break;
            default:
                framed = link.Framed({c.words[0], c.words[1], c.words[2]});
                break;
        }
        EXPECT_EQ(framed, c.text + std::string(link.End())) << c.text;
        EXPECT_EQ(link.TextOf(framed), c.text);
        EXPECT_EQ(framed.find(link.End()), framed.size() - link.End().size()) << c.text;
        if (c.words.size() == 1) {
            EXPECT_EQ(link.Safe(c.words[0]), c.text);
        }
    }
}

}  // namespace
