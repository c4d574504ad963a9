/*
 * Unit tests for the helper's line framing, with no helper process involved. Incoming text is fed
 * piece by piece into a growing buffer, as socket packets would arrive. LineScanner finds where a
 * complete line ends, and CleanLine strips carriage returns and surrounding blanks. The tests
 * check that cutting depends only on where the line feeds fall, and that OutgoingLine joins words
 * so that no line feed or carriage return survives inside one outgoing line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i1io_helper/LineFraming.h"

namespace {

// Feeds `pieces` one after the other into a buffer, as packets arrive, and takes every complete
// line the way the link does.
std::vector<std::string> LinesFromPieces(const std::vector<std::string>& pieces) {
    i1io::LineScanner scanner;
    std::string buffer;
    std::vector<std::string> lines;
    for (const std::string& piece : pieces) {
        buffer += piece;
        // The bytes handed to CleanLine are the same ones erased from the buffer, and LineTaken
        // follows each taken line, so the scanner stays in step with what remains.
        for (size_t end; (end = scanner.FindLineEnd(buffer)) != i1io::LineScanner::npos;) {
            lines.push_back(i1io::CleanLine(buffer.substr(0, end)));
            buffer.erase(0, end);
            scanner.LineTaken();
        }
    }
    return lines;
}

TEST(LineFraming, CutsLinesAtTheirLineFeedWhateverThePackets) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"two lines in one packet", {"Rows 5\nColumns 7\n"}, {"Rows 5", "Columns 7"}},
        {"a line split over packets", {"Ro", "ws", " 5\n"}, {"Rows 5"}},
        {"no line feed yet", {"Rows 5", "Colu"}, {}},
        {"line feed in its own packet", {"Ack", "\n", "Quit\nAck\n"}, {"Ack", "Quit", "Ack"}},
        {"CR LF", {"Rows 5\r\n"}, {"Rows 5"}},
        {"blanks around", {"  Rows 5  \n"}, {"Rows 5"}},
        {"inner carriage return deleted", {"a\rb\n"}, {"ab"}},
        {"empty line", {"\n", "\r\n"}, {"", ""}},
        {"multibyte text cut at its line feed",
         {"Log gr\xC3\xBC", "\xC3\x9F \xE2\x82\xAC\nAck\n"},
         {"Log gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "Ack"}},
    };
    for (const Case& c : cases) EXPECT_EQ(LinesFromPieces(c.pieces), c.lines) << c.name;
}

TEST(LineFraming, LongLineInManyPiecesIsFoundOnceItsLineFeedArrives) {
    // That is 200 pieces of 4096 bytes, 819200 in all, and the line feed arrives only with the
    // last one; the whole run must come out as a single line, followed by "Ack".
    std::vector<std::string> pieces(200, std::string(4096, 'A'));
    pieces.back() += "\nAck\n";
    const std::vector<std::string> lines = LinesFromPieces(pieces);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 200u * 4096u);
    EXPECT_EQ(lines[1], "Ack");
}

TEST(LineFraming, OutgoingMessagesCannotSplitOrForgeLines) {
    struct Case {
        std::vector<std::string> words;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"SocketConnected"}, "SocketConnected"},
        {{"Connect", "True"}, "Connect True"},
        {{"DeviceError", "7 lamp\nSocketConnected"}, "DeviceError 7 lamp SocketConnected"},
        {{"Log", "a\r\nb"}, "Log a  b"},
        {{"Position", "10", ""}, "Position 10 "},
    };
    // Each carriage return and line feed in a word becomes a blank, and an empty word still gets
    // its separator, so {"Log", "a\r\nb"} gives "Log a  b" and {"Position", "10", ""} gives
    // "Position 10 ".
    for (const Case& c : cases) EXPECT_EQ(i1io::OutgoingLine(c.words), c.line);
}

}  // namespace
