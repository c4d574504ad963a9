/*
 * Tests rt::Pieces, which cuts a text at one separator character into views, against rt::Split and
 * rt::Join, and checks that a ForEach visitor returning false ends the walk. It also checks that
 * rt::CommandWords cuts a line at single blanks into a word and two arguments. Finally it checks
 * that rt::TrimmedView strips the same white space as rt::Trim, returning a view inside the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/Pieces.h"
#include "runtime/Text.h"

namespace {

// Views agree with the pieces that Split builds, on every shape of separators.
TEST(PiecesTest, AgreesWithSplitOnEveryPiece) {
    // The texts cover an empty text, separators only, leading and trailing separators, and doubled
    // ones: "M0;;M2" gives three pieces with an empty middle.
    const char* const texts[] = {"", ";", ";;", "M0", "M0;M1", ";M0", "M0;", "M0;;M2", "a;b;c;d;e"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const rt::Pieces pieces(text, ';');
        const std::vector<std::string> split = rt::Split(text, ";");
        ASSERT_EQ(pieces.Count(), split.size());
        std::vector<std::string> visited;
        pieces.ForEach([&](std::string_view piece) { visited.emplace_back(piece); });
        EXPECT_EQ(visited, split);
        for (size_t i = 0; i < split.size(); ++i) {
            EXPECT_EQ(pieces.At(i), split[i]);
            std::vector<std::string> rest(split.begin() + static_cast<std::ptrdiff_t>(i), split.end());
            // From(i) is the text from piece i on: for "M0;;M2", From(1) is ";M2", the pieces
            // rejoined with ';'.
            EXPECT_EQ(pieces.From(i), rt::Join(rest, ";"));
        }
        // An index at or past Count() gives an empty view.
        EXPECT_EQ(pieces.At(split.size()), "");
        EXPECT_EQ(pieces.From(split.size()), "");
    }
}

TEST(PiecesTest, AVisitReturningFalseEndsTheWalk) {
    const rt::Pieces pieces("a b c d", ' ');
    std::vector<std::string> visited;
    pieces.ForEach([&](std::string_view piece) {
        visited.emplace_back(piece);
        // Returning false after "b" ends the walk, so "c" and "d" are never visited.
        return piece != "b";
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "b"}));
}

// A million pieces are counted and walked without a string each: the views point into the text.
TEST(PiecesTest, ViewsPointIntoTheText) {
    const std::string text(1 << 20, ';');
    const rt::Pieces pieces(text, ';');
    // 1<<20 separators give one more piece than separators, every one empty.
    EXPECT_EQ(pieces.Count(), text.size() + 1);
    size_t empty = 0;
    pieces.ForEach([&](std::string_view piece) {
        // The upper check is inclusive because an empty view after the last separator may point
        // just past the text's last byte.
        if (piece.empty() && piece.data() >= text.data() && piece.data() <= text.data() + text.size())
            ++empty;
    });
    EXPECT_EQ(empty, text.size() + 1);
}

TEST(CommandWordsTest, CutsTheWordAndTwoArgumentsAtSingleBlanks) {
    struct Case {
        std::string_view line;
        std::string_view word, first, second;
        bool hasFirst, hasSecond;
    };
    // Every single blank cuts, so "CancelScan  True" has an empty first and "True" second, and a
    // trailing blank sets hasFirst with an empty first.
    const Case cases[] = {
        {"", "", "", "", false, false},
        {"Quit", "Quit", "", "", false, false},
        {"Quit ", "Quit", "", "", true, false},
        {"CancelScan True", "CancelScan", "True", "", true, false},
        {"Position 1 2 3", "Position", "1", "2", true, true},
        {"CancelScan  True", "CancelScan", "", "True", true, true},
        {" Quit", "", "Quit", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const rt::CommandWords words(c.line);
        EXPECT_EQ(words.word, c.word);
        EXPECT_EQ(words.first, c.first);
        EXPECT_EQ(words.second, c.second);
        EXPECT_EQ(words.hasFirst, c.hasFirst);
        EXPECT_EQ(words.hasSecond, c.hasSecond);
    }
}

// The same white space as rt::Trim, and a view into the text itself: nothing is copied.
TEST(TrimmedViewTest, RemovesWhatTrimRemovesWithoutACopy) {
    for (std::string_view text : {"", " ", " \t\r\n", "x", "  a b  ", "\r\nQuit\n", "\vx\v", " a\tb\t"}) {
        SCOPED_TRACE(std::string(text));
        const std::string_view trimmed = rt::TrimmedView(text);
        EXPECT_EQ(std::string(trimmed), rt::Trim(text));
        if (!trimmed.empty()) {
            EXPECT_GE(trimmed.data(), text.data());
            EXPECT_LE(trimmed.data() + trimmed.size(), text.data() + text.size());
        }
    }
}

}  // namespace
