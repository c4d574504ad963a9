// What the peer sends cannot blow the helper's memory up: a line at the bound, a long patch list,
// lines sent faster than they run and floods of empty or tiny lines each stay within a small
// multiple of their own size, read from the helper's own high-water mark.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "i1io_helper/LineBound.h"
#include "runtime/Text.h"
#include "tests/i1io/MeasurementSession.h"
#include "tests/support/E2E.h"

namespace i1io_e2e {
namespace {

using Lines = std::vector<std::string>;

constexpr long kMiB = 1024;  // in KiB, as /proc gives them

long Peak(HelperSession& session) { return e2e::PeakResidentKiB(session.host.Helper().Pid()); }
long Resident(HelperSession& session) { return e2e::ResidentKiB(session.host.Helper().Pid()); }

std::string Repeated(const std::string& piece, size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

TEST(Memory, ALineAtTheBoundCostsASmallMultipleOfItselfWhateverItsWords) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    const size_t size = i1io::kMaxLineBytes - 64;
    struct Case {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"an unknown word and blanks", "Unknown" + std::string(size, ' ') + "x"},
        {"an unknown word and one-letter words", "Unknown" + Repeated(" x", size)},
        {"a known word and blanks", "PatchWidth" + std::string(size, ' ') + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        session.StartConnected();
        session.Command(c.line);
        EXPECT_LT(Peak(session), 160 * kMiB) << "peak " << Peak(session) << " KiB";
        session.host.Send("Quit");
        EXPECT_EQ(session.Exit(), 0);
    }
}

// 4,000 patches with long names: a command of about 13 MiB, measured quickly.
std::string LongPatchList() {
    std::string text = "{";
    const std::string name(2400, 'n');
    for (int i = 0; i < 4000; ++i) {
        text += (i > 0 ? ", \"p" : "\"p") + std::to_string(i) +
                "\": {\"X\": " + std::to_string(10 + i % 100) +
                ", \"Y\": 20, \"rgb\": \"#FF80C0FF\", \"name\": \"" + name + "\"}";
    }
    return "ScanRZT " + rt::Base64Encode(text + "}");
}

// The list is held as one text at a time, and what it used is given back when it ends, list
// after list.
TEST(Memory, ALongPatchListIsHeldOnceAndItsMemoryGivenBack) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    HelperSession session;
    StartAndConnect(session, QuickTable());
    Prepare(session, {"RequiresM0 True", "RequiresM2 True"});
    const std::string command = LongPatchList();
    const long commandKiB = static_cast<long>(command.size() / 1024);
    const long before = Resident(session);
    for (int list = 0; list < 3; ++list) {
        SCOPED_TRACE(list);
        session.host.Send(command);
        const auto messages = session.host.MessagesUntil("ScanComplete", 120s);
        ASSERT_TRUE(messages);
        EXPECT_EQ(messages->back(), "ScanComplete True False");
        session.Command("Ack");  // the list's command is over
        EXPECT_LT(Resident(session) - before, 32 * kMiB) << "resident " << Resident(session) << " KiB";
    }
    // bench/i1io's PatchListPeakMemory measures about 2.6 times the command (before: 5.9 times,
    // and most of it kept after each list); the bound leaves room.
    EXPECT_LT(Peak(session) - before, 4 * commandKiB + 8 * kMiB) << "peak " << Peak(session) << " KiB";
    QuitSession(session);
}

// Lines sent while a chart scan runs wait in the helper only up to the read-ahead bound; the rest
// waits in the system, and every line still runs, in order, once the scan is over.
TEST(Memory, LinesSentDuringAChartScanWaitWithinTheReadAheadBound) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    HelperSession session;
    StartAndConnect(
        session,
        QuickTable({}, R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 400})"));
    Prepare(session, {"RequiresM0 True", "Rows 4", "Columns 4", "TopLeft 10 20", "BottomLeft 10 200",
                      "BottomRight 300 200", "PatchWidth 6", "PatchHeight 4"});
    session.host.Send("ScanChart True");
    ASSERT_TRUE(session.host.MessagesUntil("BeginRow 0", 10s));
    constexpr int kLines = 120;
    const std::string padding((size_t{1} << 20) - 32, 'p');
    Lines expected;
    for (int i = 1; i <= kLines; ++i) {
        session.host.Send("PatchWidth " + std::to_string(i) + " " + padding);
        expected.push_back("Log PatchWidth set to " + std::to_string(i));
    }
    session.host.Send("Ack");
    const auto messages = session.host.MessagesUntil("Ack", 60s);
    ASSERT_TRUE(messages);
    EXPECT_TRUE(InOrder(*messages, {"ScanComplete True False"}));
    Lines widths;
    for (const std::string& message : *messages) {
        if (message.rfind("Log PatchWidth set to ", 0) == 0) widths.push_back(message);
    }
    EXPECT_EQ(widths, expected) << "lines dropped or reordered";
    // 32 MiB of waiting lines, the line still arriving and the helper itself.
    EXPECT_LT(Peak(session), 80 * kMiB) << "peak " << Peak(session) << " KiB";
    QuitSession(session);
}

// The shapes a peer can give a line, each within 2 x (the line + its reply) + 32 MiB at its peak
// and giving back what it used: lines waiting while a chart scan or a patch list runs, which the
// cancel look-ahead reads, and a long list of modes. A waiting line is followed by a real cancel,
// so the scan ends only once the look-ahead has passed the long line. (While the look-ahead and
// the mode count built a string per word, these peaked at 290 to 550 MiB; now at about 21 MiB.)
TEST(Memory, EveryShapeOfALineStaysWithinTwiceItselfAndIsGivenBack) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    const size_t size = i1io::kMaxLineBytes - 64;
    enum class During { Nothing, Chart, PatchList };
    struct Case {
        const char* name;
        During during;
        std::string line;
        std::string reply;  // the start of the last message the line's command sends
    };
    std::string patches = "{";
    for (int i = 0; i < 2000; ++i) {
        patches += (i > 0 ? ", \"p" : "\"p") + std::to_string(i) +
                   "\": {\"X\": " + std::to_string(10 + i % 100) + ", \"Y\": 20}";
    }
    const std::string patchList = "ScanRZT " + rt::Base64Encode(patches + "}");
    const Case cases[] = {
        {"one-letter words during a chart", During::Chart, "TopLeft 1" + Repeated(" a", size),
         "Log Top left point set to 1/a"},
        {"a cancel word, blanks and True during a chart", During::Chart,
         "CancelScan" + std::string(size, ' ') + "True", ""},
        {"a cancel word, blanks and True during a patch list", During::PatchList,
         "CancelScan" + std::string(size, ' ') + "True", ""},
        {"a cancel word, tabs and True during a chart", During::Chart,
         "CancelScan " + std::string(size, '\t') + "True", ""},
        {"a mode text of semicolons", During::Nothing, "ScanStart " + std::string(size, ';'),
         "ScanStart True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartAndConnect(session, QuickTable({}, R"("delays": {"calibrateMs": 0, "measureMs": 20, "moveMs": 0,
                                                               "rowMs": 50})"));
        Prepare(session, {"RequiresM0 True", "Rows 1000", "Columns 4", "TopLeft 10 20", "BottomLeft 10 200",
                          "BottomRight 300 200", "PatchWidth 6", "PatchHeight 4"});
        const long before = Resident(session);
        if (c.during == During::Chart) {
            session.host.Send("ScanChart True");
            ASSERT_TRUE(session.host.MessagesUntil("BeginRow 0", 10s));
        } else if (c.during == During::PatchList) {
            session.host.Send(patchList);
            ASSERT_TRUE(session.host.MessagesUntil("BeginSpot 0", 10s));
        }
        e2e::SendInPieces(session.host, c.line + "\n");
        if (c.during != During::Nothing) session.host.SendRaw("CancelScan True\n");
        session.host.SendRaw("Ack\n");
        const auto messages = session.host.MessagesUntil("Ack", 120s);
        ASSERT_TRUE(messages);
        if (c.during != During::Nothing) {
            EXPECT_TRUE(InOrder(*messages, {"ScanComplete False True"}))
                << ::testing::PrintToString(Cut(*messages));
        }
        if (!c.reply.empty()) {
            ASSERT_GE(messages->size(), 2u);
            EXPECT_EQ((*messages)[messages->size() - 2].rfind(c.reply, 0), 0u)
                << (*messages)[messages->size() - 2];
        }
        const long lineKiB = static_cast<long>(c.line.size() / 1024);
        EXPECT_LT(Peak(session), 2 * lineKiB + 32 * kMiB) << "peak " << Peak(session) << " KiB";
        EXPECT_LT(Resident(session) - before, 16 * kMiB) << "resident " << Resident(session) << " KiB";
        QuitSession(session);
    }
}

// A chart scan that runs for a while: each row takes 20 ms, and nothing is dispatched meanwhile.
void StartLongChart(HelperSession& session) {
    StartAndConnect(
        session, QuickTable({}, R"("delays": {"calibrateMs": 0, "measureMs": 0, "moveMs": 0, "rowMs": 20})"));
    Prepare(session, {"RequiresM0 True", "Rows 1000", "Columns 4", "TopLeft 10 20", "BottomLeft 10 200",
                      "BottomRight 300 200", "PatchWidth 6", "PatchHeight 4"});
}

// Sends as much of `flood` as the socket takes without waiting, and again each time a row has
// begun: each row first takes in what has arrived. Rows that have begun without making room for
// one more byte have found the helper's read-ahead full; three in a row, so that a row whose
// beginning was read together with an earlier one's does not count. How many bytes the helper
// took; the whole flood when it was never full.
size_t FillWhileRowsRun(HelperSession& session, std::string_view flood) {
    const int fd = session.host.InputFd();
    size_t sent = 0;
    const auto sendWhileTaken = [&] {
        const size_t before = sent;
        while (sent < flood.size()) {
            const ssize_t n =
                ::send(fd, flood.data() + sent, flood.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        return sent - before;
    };
    sendWhileTaken();
    for (int fullRows = 0; sent < flood.size() && fullRows < 3;) {
        if (!session.host.MessagesUntil("BeginRow", 10s)) {
            ADD_FAILURE() << "the chart ended before the flood was read";
            break;
        }
        fullRows = sendWhileTaken() == 0 ? fullRows + 1 : 0;
    }
    return sent;
}

// A flood of empty or one-letter lines waits within the read-ahead bound: each line counts what
// it costs to keep, not only its text. (When they counted their text only, 16 MiB of line feeds
// took the helper to 806 MiB and 16 MiB of "a" lines to 403 MiB.) The lines wait while a chart
// runs; the helper is then stopped, as behind so many lines it would take hours to reach another.
TEST(Memory, FloodsOfEmptyAndOneLetterLinesWaitWithinTheReadAheadBound) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    const size_t size = size_t{16} << 20;
    const struct {
        const char* name;
        std::string flood;
    } cases[] = {
        {"line feeds", std::string(size, '\n')},
        {"one-letter lines", Repeated("a\n", size)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSession session;
        StartLongChart(session);
        const long before = Resident(session);
        session.host.Send("ScanChart True");
        ASSERT_TRUE(session.host.MessagesUntil("BeginRow 0", 10s));
        const size_t taken = FillWhileRowsRun(session, c.flood);
        EXPECT_LT(taken, c.flood.size()) << "the whole flood was taken in";
        const long peak = Peak(session);
        std::printf("[ figures  ] %s: %zu KiB taken in, peak %ld KiB, resident %ld KiB before\n", c.name,
                    taken / 1024, peak, before);
        EXPECT_LT(peak - before, 32 * kMiB) << "peak " << peak << " KiB";
        session.host.Helper().Signal(SIGKILL);
        session.host.Helper().WaitForExit(5s);
    }
}

// A line behind a flood of empty (or blank) lines is reached at once: an empty line runs no
// command and so waits no event step. (Each cost 10 ms, so these 100,000 held the helper for 17
// minutes, and a million for hours.)
TEST(Memory, ALineBehindAFloodOfEmptyLinesIsAnsweredAtOnce) {
    constexpr size_t kLines = 100000;
    for (const std::string line : {"\n", " \t\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(line));
        HelperSession session;
        session.StartConnected();
        e2e::SendInPieces(session.host, Repeated(line, kLines * line.size()));
        session.host.SendRaw("Ack\n");
        const auto messages = session.host.MessagesUntil("Ack", 60s);
        ASSERT_TRUE(messages);
        EXPECT_EQ(*messages, Lines{"Ack"});
        session.host.Send("Quit");
        EXPECT_EQ(session.Exit(), 0);
    }
}

// A patch list of a million tiny members, each a name and a 0, stays within twice the command
// and its echo and 32 MiB: the reader keeps a few bytes a member. (A record per member peaked at
// 203 MiB.) The first member is no patch, so the list ends there.
TEST(Memory, APatchListOfTinyMembersStaysWithinTwiceItselfAndItsEcho) {
    if (e2e::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own bookkeeping makes the figures meaningless";
    // As long as the command can be, in Base64.
    const size_t textBytes = (i1io::kMaxLineBytes - 64) / 4 * 3;
    std::string patches = "{";
    for (size_t i = 0; patches.size() + 16 < textBytes; ++i) patches += "\"" + std::to_string(i) + "\":0,";
    patches.back() = '}';
    const std::string command = ScanRZT(patches);
    HelperSession session;
    StartAndConnect(session, QuickTable());
    Prepare(session, {"RequiresM0 True"});
    const long before = Resident(session);
    session.host.Send(command);
    const auto messages = session.host.MessagesUntil("ScanComplete", 60s);
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->back(), "ScanComplete False False");
    const long peak = Peak(session);
    const long bound = 2 * static_cast<long>((command.size() + patches.size()) / 1024) + 32 * kMiB;
    std::printf("[ figures  ] %zu bytes of command: peak %ld KiB, resident %ld KiB before\n", command.size(),
                peak, before);
    EXPECT_LT(peak - before, bound) << "peak " << peak << " KiB";
    QuitSession(session);
}

}  // namespace
}  // namespace i1io_e2e
