// Table positions: set, read, home, bump, the corners, the indicator.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/i1io/HelperSession.h"

namespace i1io_e2e {
namespace {

// The reply repeats the arguments as typed, so "Position 10" answers "Position 10 " with a
// trailing blank. The journal shows the point as parsed. A refused move adds a DeviceError, and
// its reply carries -1000 for both coordinates.
TEST(Positions, PositionRepliesWithTheArgumentsAsReceived) {
    struct Case {
        std::string command;
        std::vector<std::string> messages;
        std::string journal;  // the I1_SetPosition line; empty: none
    };
    const std::vector<Case> cases = {
        {"Position 10.5 20", {"Position 10.5 20"}, "I1_SetPosition device=0 point=10.5,20 -> 0"},
        {"Position 20.000 30", {"Position 20.000 30"}, "I1_SetPosition device=0 point=20,30 -> 0"},
        {"Position 110.2 120", {"Position 110.2 120"}, "I1_SetPosition device=0 point=110.2,120 -> 0"},
        {"Position 10", {"Position 10 "}, "I1_SetPosition device=0 point=10,0 -> 0"},
        // Text that is no number reads as 0.
        {"Position nan x", {"Position nan x"}, "I1_SetPosition device=0 point=0,0 -> 0"},
        // A coordinate beyond the float range is the invalid -1000, which the table refuses.
        {"Position 1e39 10",
         {"DeviceError 10 Position -1000,10 is outside the table", "Position -1000.0 -1000.0"},
         "I1_SetPosition device=0 point=-1000,10 -> 10"},
        {"Position 5 -1e300",
         {"DeviceError 10 Position 5,-1000 is outside the table", "Position -1000.0 -1000.0"},
         "I1_SetPosition device=0 point=5,-1000 -> 10"},
        {"Position -1000 -1000",
         {"DeviceError 10 Position -1000,-1000 is outside the table", "Position -1000.0 -1000.0"},
         "I1_SetPosition device=0 point=-1000,-1000 -> 10"},
    };
    HelperSession session;
    session.StartConnected();
    // The cases run in order on this one connected session, so each one's journal line is the
    // newest I1_SetPosition entry.
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    for (const Case& c : cases) {
        EXPECT_EQ(session.Command(c.command), c.messages) << c.command;
        // The journal grows over the whole session. Only its last entry belongs to the command
        // just sent, and the ASSERT keeps back() off an empty list.
        const std::vector<std::string> moves = session.JournalOf("I1_SetPosition");
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.back(), c.journal) << c.command;
    }
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    // Only an accepted position lights the indicator.
    const auto accepted = std::count_if(cases.begin(), cases.end(), [](const Case& c) {
        // A case counts as accepted when its journal line ends in " -> 0". With the cases above
        // that is five of eight, since the three refused moves end in " -> 10".
        return c.journal.size() > 5 && c.journal.compare(c.journal.size() - 5, 5, " -> 0") == 0;
    });
    // One indicator write per accepted move: refused moves light nothing.
    EXPECT_EQ(session.JournalOf("I1_SetOption").size(), static_cast<size_t>(accepted));
    // Only the first write is compared here; the size check above covers how many there are.
    EXPECT_EQ(session.JournalOf("I1_SetOption").front(),
              R"(I1_SetOption device=0 key="IndicatorLedKey" value="IndicatorLedIOPositionAccept" -> 0)");
}

// A corner beyond the float range is invalid: the chart scan stops before the table moves.
TEST(Positions, CornerBeyondTheFloatRangeIsInvalid) {
    // Each corner text replaces one of the valid corners set below. Every corner gets a fresh
    // session, so no earlier invalid corner is still stored.
    for (const char* corner : {"TopLeft -1e39 20", "BottomLeft 10 1e39", "BottomRight 1e300 200"}) {
        SCOPED_TRACE(corner);
        HelperSession session;
        session.StartConnected(R"({"devices": [{"calibration": {"timeLeft": "1800"}}]})");
        EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
        // A complete valid chart layout. The corner sent next then overwrites one of these corners
        // with a value beyond the float range.
        for (const char* line : {"RequiresM0 True", "Rows 2", "Columns 12", "PatchWidth 6", "PatchHeight 4",
                                 "TopLeft 10 20", "BottomLeft 10 200", "BottomRight 300 200"}) {
            session.Command(line);
        }
        session.Command(corner);
        const std::vector<std::string> messages = session.Command("ScanChart True");
        // The scan must log the invalid point and finish with both flags False.
        EXPECT_NE(Find(messages, "Log Invalid point"), std::string::npos);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "ScanComplete False False");
        session.host.Send("Quit");
        EXPECT_EQ(session.Exit(), 0);
        // Neither a scan nor a move reached the device: the point is rejected before any table
        // call.
        EXPECT_TRUE(session.JournalOf("I1_ScanChart").empty());
        EXPECT_TRUE(session.JournalOf("I1_SetPosition").empty());
    }
}

// From (100,50): direction 0 lowers y by one, 1 raises it, 2 raises x and 3 lowers it. Direction 5
// is none of these, so the position stays (100,50), yet the reply is still a GetPosition.
TEST(Positions, BumpMovesOneUnitAndReleasesTheHold) {
    struct Case {
        std::string direction;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"0", "GetPosition 100 49"}, {"1", "GetPosition 100 51"}, {"2", "GetPosition 101 50"},
        {"3", "GetPosition 99 50"},  {"5", "GetPosition 100 50"},
    };
    HelperSession session;
    session.StartConnected();
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    for (const Case& c : cases) {
        // Resetting to (100,50) before each bump makes every expected reply relative to the same
        // point.
        EXPECT_EQ(session.Command("Position 100 50"), std::vector<std::string>{"Position 100 50"});
        EXPECT_EQ(session.Command("Bump " + c.direction), std::vector<std::string>{c.reply}) << c.direction;
        // Every bump, the unknown direction included, ends by writing I1T_HoldPosition 0.
        EXPECT_EQ(session.JournalOf("I1_SetOption").back(),
                  R"(I1_SetOption device=0 key="I1T_HoldPosition" value="0" -> 0)");
    }
    // Home is the origin: after MoveToHomePosition the position reads 0 0.
    EXPECT_EQ(session.Command("MoveToHomePosition"), std::vector<std::string>{"MoveToHomePosition True"});
    EXPECT_EQ(session.Command("GetPosition"), std::vector<std::string>{"GetPosition 0 0"});
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
}

// The first I1_GetPosition call fails with error 77. The bump reports that error and then the
// scenario's position 30 40, and it never calls I1_SetPosition. The hold is still released exactly
// once.
TEST(Positions, BumpAfterAFailedReadDoesNotMoveTheHead) {
    HelperSession session;
    session.StartConnected(
        R"({"devices": [{"position": [30, 40]}],
            "failures": [{"function": "I1_GetPosition", "call": 1, "error": 77, "text": "Head lost"}]})");
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    // The parentheses keep the commas inside the braced list from splitting the macro's arguments.
    EXPECT_EQ(session.Command("Bump 1"),
              (std::vector<std::string>{"DeviceError 77 Head lost", "GetPosition 30 40"}));
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    EXPECT_TRUE(session.JournalOf("I1_SetPosition").empty());
    EXPECT_EQ(session.JournalOf("I1_SetOption"),
              std::vector<std::string>{R"(I1_SetOption device=0 key="I1T_HoldPosition" value="0" -> 0)"});
}

// Corner commands answer with a Log line even before Connect. Flash answers nothing in either
// state, but only the connected Flash writes the indicator, as the single I1_SetOption entry at
// the end shows.
TEST(Positions, CornersAreStoredAndClearedAndTheIndicatorFlashesOnlyWhenConnected) {
    HelperSession session;
    session.StartConnected();
    EXPECT_EQ(session.Command("TopLeft 20 30"), std::vector<std::string>{"Log Top left point set to 20/30"});
    EXPECT_EQ(session.Command("BottomLeft 20 230"),
              std::vector<std::string>{"Log Bottom left point set to 20/230"});
    EXPECT_EQ(session.Command("BottomRight 320 230"),
              std::vector<std::string>{"Log Bottom right point set to 320/230"});
    EXPECT_EQ(session.Command("ClearPositions"),
              (std::vector<std::string>{"ClearPositions", "Log Helper app Clearing Positions"}));
    EXPECT_EQ(session.Command("Flash"), std::vector<std::string>{});
    EXPECT_EQ(session.Command("Connect 0"), std::vector<std::string>{"Connect True"});
    EXPECT_EQ(session.Command("Flash"), std::vector<std::string>{});
    session.host.Send("Quit");
    EXPECT_EQ(session.Exit(), 0);
    // The helper's stdout must show the disconnected state, the success line and then the
    // connected state, in that order.
    EXPECT_TRUE(InOrder(session.Stdout(), {"i1IOHelper Device connection False", "i1IOHelper succesful",
                                           "i1IOHelper Device connection True"}));
    EXPECT_EQ(
        session.JournalOf("I1_SetOption"),
        std::vector<std::string>{
            R"(I1_SetOption device=0 key="IndicatorLedKey" value="IndicatorLedIOPositionAccept" -> 0)"});
}

}  // namespace
}  // namespace i1io_e2e
