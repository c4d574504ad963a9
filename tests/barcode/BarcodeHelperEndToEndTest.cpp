// The real VX2DBarcodeHelper against the simulated hidapi (simulators/hid): standard output byte for
// byte, the system log, the exit status and the journal of hidapi calls.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "barcode_helper/App.h"
#include "tests/barcode/HidCalls.h"
#include "tests/support/E2E.h"
#include "tests/support/ExampleScenario.h"
#include "tools/hostlink/HostLink.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kList = "hid_enumerate 1eab 9310";
const std::string kFree = "hid_free_enumeration";
const std::string kPath = "hid_open_path /dev/hidraw3";
const std::string kError = "hid_error null";
const std::string kRead1 = "hid_read_timeout 1 100 1000";
const std::string kRead2 = "hid_read_timeout 2 100 1000";
const std::string kClose1 = "hid_close 1";
const std::string kClose2 = "hid_close 2";
const std::string kInit = "hid_init";
const std::string kQuitting = "VX2D quitting";
const std::string kOpenError = "Ger\xC3\xA4t belegt";

struct Call {
    long ms;
    std::string text;
};

class BarcodeHelper : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx2d-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        child_.reset();
        std::filesystem::remove_all(folder_);
    }

    // `launch` runs the helper in another way (with descriptors closed, or through the launcher
    // that starts it with some signals ignored, as under nohup) when given.
    hostlink::ChildProcess& Start(const std::string& scenario,
                                  const e2e::Launch& launch = {BARCODE_HELPER, {}}) {
        auto env = e2e::SyslogCaptureEnv(SyslogFile());
        env["LD_LIBRARY_PATH"] = HID_SIMULATOR_DIR;
        env["SENVOLA_SIM_SCENARIO"] = e2e::WriteTempFile(folder_, "scenario.json", scenario);
        env["SENVOLA_SIM_JOURNAL"] = JournalFile();
        child_ = std::make_unique<hostlink::ChildProcess>(launch.program, launch.args, env);
        return *child_;
    }

    std::string SyslogFile() const { return folder_ + "/syslog.txt"; }
    std::string JournalFile() const { return folder_ + "/journal.txt"; }

    std::vector<Call> Journal() const {
        std::vector<Call> calls;
        for (const auto& line : e2e::ReadLines(JournalFile())) {
            auto blank = line.find(' ');
            calls.push_back({std::stol(line.substr(0, blank)), line.substr(blank + 1)});
        }
        return calls;
    }
    std::vector<std::string> JournalCalls() const {
        std::vector<std::string> texts;
        for (const auto& call : Journal()) texts.push_back(call.text);
        return texts;
    }
    std::vector<Call> Listings() const {
        std::vector<Call> listings;
        for (const auto& call : Journal()) {
            if (call.text == kList) listings.push_back(call);
        }
        return listings;
    }

    // Polling the journal is the only way to see the passes from outside; it never holds up the
    // helper. A helper that has ended makes no more passes.
    bool WaitForPasses(size_t count) const {
        for (auto deadline = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < deadline;) {
            if (Listings().size() >= count) return true;
            if (child_ && !child_->Running()) return Listings().size() >= count;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string folder_;
    std::unique_ptr<hostlink::ChildProcess> child_;
};

// ---------------------------------------------------------------------------------------------
// The reader's comings and goings: each scenario's passes run, "Quit" arrives during the last one.

struct ReaderCase {
    const char* name;
    const char* scenario;
    std::string output;
    std::vector<std::string> log;
    std::vector<std::string> calls;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderPasses : public BarcodeHelper, public testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderPasses, PrintLogAndCallAsScripted) {
    const auto& c = GetParam();
    auto passes = nlohmann::json::parse(c.scenario).at("passes").size();
    auto& helper = Start(c.scenario);
    ASSERT_TRUE(WaitForPasses(passes)) << helper.Stderr();
    // The pass has 0.5 s to go, ample time for the input thread to take the line.
    helper.WriteStdin("  Quit  \n");
    EXPECT_EQ(helper.WaitForExit(10s), 0);
    EXPECT_EQ(helper.Stdout(), c.output);
    EXPECT_EQ(helper.Stderr(), "");
    EXPECT_EQ(e2e::SyslogLines(SyslogFile()), c.log);
    EXPECT_EQ(JournalCalls(), c.calls);
    auto listings = Listings();
    for (size_t i = 1; i < listings.size(); ++i) {
        EXPECT_GE(listings[i].ms - listings[i - 1].ms, 490) << "pass " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ReaderPasses,
    testing::Values(
        ReaderCase{"NoReaderPrintsNothing",
                   R"({"passes": [{}, {}, {}]})",
                   "",
                   {kQuitting},
                   {kInit, kList, kList, kList, kExit}},
        ReaderCase{"OpenByNumbersReadsInTheSamePass",
                   R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true, "text": "abc"},
                                  {"devices": ["/dev/hidraw3"]}]})",
                   "Connected\nData abc\n",
                   {kQuitting},
                   {kInit, kList, kOpen, kRead1, kFree, kList, kRead1, kFree, kClose1, kExit}},
        ReaderCase{
            "OpenByPathReadsFromTheNextPass",
            R"({"passes": [{"devices": ["/dev/hidraw3"], "openPath": true, "text": "early"},
                                  {"devices": ["/dev/hidraw3"], "text": "x"},
                                  {"devices": ["/dev/hidraw3"]}]})",
            "Connected\nData x\n",
            {kQuitting},
            {kInit, kList, kOpen, kPath, kFree, kList, kRead1, kFree, kList, kRead1, kFree, kClose1, kExit}},
        ReaderCase{"BothOpensFailLogEveryPassUntilThePathOpens",
                   R"({"error": "Gerät belegt",
                       "passes": [{"devices": ["/dev/hidraw3"]}, {"devices": ["/dev/hidraw3"]},
                                  {"devices": ["/dev/hidraw3"], "openPath": true, "text": "early"},
                                  {"devices": ["/dev/hidraw3"]}]})",
                   "Connected\n",
                   {kOpenError, kOpenError, kQuitting},
                   {kInit, kList, kOpen, kPath, kError, kFree, kList, kPath, kError, kFree, kList, kPath,
                    kFree, kList, kRead1, kFree, kClose1, kExit}},
        ReaderCase{"TriedReaderUnpluggedIsDisconnectedOnce",
                   R"({"error": "Permission denied",
                       "passes": [{"devices": ["/dev/hidraw3"]}, {}, {}]})",
                   "Disconnected\n",
                   {"Permission denied", kQuitting},
                   {kInit, kList, kOpen, kPath, kError, kFree, kList, kList, kExit}},
        ReaderCase{"UnpluggedReaderIsReleasedAndOpenedAfreshByNumbers",
                   R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true}, {},
                                  {"devices": ["/dev/hidraw3"], "open": true, "text": "back"},
                                  {"devices": ["/dev/hidraw3"]}]})",
                   "Connected\nDisconnected\nConnected\nData back\n",
                   {kQuitting},
                   {kInit, kList, kOpen, kRead1, kFree, kList, kClose1, kList, kOpen, kRead2, kFree, kList,
                    kRead2, kFree, kClose2, kExit}},
        // hidapi answers -1 for a reader that is gone; one plugged back in before the next listing
        // still needs a fresh handle.
        ReaderCase{"FailedReadReleasesTheReaderAndOpensItAfresh",
                   R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true, "text": "one"},
                                  {"devices": ["/dev/hidraw3"], "open": true, "readError": true},
                                  {"devices": ["/dev/hidraw3"], "open": true, "text": "two"},
                                  {"devices": ["/dev/hidraw3"]}]})",
                   "Connected\nData one\nDisconnected\nConnected\nData two\n",
                   {kQuitting},
                   {kInit, kList, kOpen, kRead1, kFree, kList, kRead1, kClose1, kFree, kList, kOpen, kRead2,
                    kFree, kList, kRead2, kFree, kClose2, kExit}},
        ReaderCase{
            "ReportTextsAreTakenOverUnchanged",
            R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true, "bytes": [0, 4, 97, 98, 99, 122]},
                                  {"devices": ["/dev/hidraw3"], "bytes": [0, 1]},
                                  {"devices": ["/dev/hidraw3"], "text": "line\nend"},
                                  {"devices": ["/dev/hidraw3"], "text": "Grüße 🙂"},
                                  {"devices": ["/dev/hidraw3"]}]})",
            "Connected\nData abc\nData \nData line\nend\nData Gr\xC3\xBC\xC3\x9F"
            "e \xF0\x9F\x99\x82\n",
            {kQuitting},
            {kInit, kList, kOpen, kRead1, kFree, kList, kRead1, kFree, kList, kRead1, kFree, kList, kRead1,
             kFree, kList, kRead1, kFree, kClose1, kExit}},
        ReaderCase{"MalformedReportsGiveOnlyTheTextBytesReceived",
                   R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true,
                                   "bytes": [0, 9, 97, 98, 99, 100, 101, 102, 103, 104]},
                                  {"devices": ["/dev/hidraw3"], "bytes": [0, 9, 120, 121]},
                                  {"devices": ["/dev/hidraw3"], "bytes": [0, 0, 113]},
                                  {"devices": ["/dev/hidraw3"], "bytes": [7]},
                                  {"devices": ["/dev/hidraw3"]}]})",
                   "Connected\nData abcdefgh\nData xy\nData \nData \n",
                   {kQuitting},
                   {kInit, kList, kOpen, kRead1, kFree, kList, kRead1, kFree, kList, kRead1, kFree, kList,
                    kRead1, kFree, kList, kRead1, kFree, kClose1, kExit}},
        ReaderCase{"FailedShutdownIsReportedAndStillExitsZero",
                   R"({"exit": -1, "passes": [{"devices": ["/dev/hidraw3"], "open": true}]})",
                   "Connected\nError Failed to shutdown HID API\n",
                   {kQuitting},
                   {kInit, kList, kOpen, kRead1, kFree, kClose1, kExit}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Standard input: one command per line, trimmed, compared by the system's one rule.

struct InputCase {
    const char* name;
    std::string input;
    std::vector<std::string> log;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InputLines : public BarcodeHelper, public testing::WithParamInterface<InputCase> {};

TEST_P(InputLines, AreLoggedOrQuitWithoutPrinting) {
    const auto& c = GetParam();
    auto& helper = Start(R"({"passes": [{}]})");
    helper.WriteStdin(c.input);
    helper.CloseStdin();
    EXPECT_EQ(helper.WaitForExit(10s), 0);
    EXPECT_EQ(helper.Stdout(), "");
    EXPECT_EQ(e2e::SyslogLines(SyslogFile()), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, InputLines,
    testing::Values(
        InputCase{"QuitWithBlanksAround", " \t Quit  \r\n", {kQuitting}},
        InputCase{"OtherLinesLoggedTrimmedEmptyOnesIgnored",
                  "\t scan  now \n\n   \nQuit\n",
                  {"VX2D unknown command: scan  now", kQuitting}},
        InputCase{"LetterCaseFollowsTheComparisonRule", "quit\n", {kQuitting}},
        InputCase{"NothingIsReadAfterQuit", "Quit\nlater\n", {kQuitting}},
        InputCase{"LastLineWithoutLineEnd", "Quits\nQuit", {"VX2D unknown command: Quits", kQuitting}},
        InputCase{"EndOfInputQuitsOnce", "scan\n", {"VX2D unknown command: scan", kQuitting}},
        // A NUL would cut the entry short, and "Quit\0" would look like "Quit".
        InputCase{"ControlCharactersAreLoggedEscaped",
                  "\x1B[31mred\x1B[0m\tok\nQuit\0\n\x7F\x01\n"s,
                  {"VX2D unknown command: \\x1B[31mred\\x1B[0m\tok", "VX2D unknown command: Quit\\x00",
                   "VX2D unknown command: \\x7F\\x01", kQuitting}},
        // A C1 control drives a terminal as ESC does; invalid UTF-8 is shown byte by byte; a
        // backslash is doubled, so that a sent "\x1B" does not read as an escaped ESC.
        InputCase{"C1ControlsInvalidBytesAndBackslashesAreLoggedEscaped",
                  "\xC2\x9B"
                  "31mred \xC3\xA4\n\xFF\xC3 ok\nsent \\x1B\n",
                  {"VX2D unknown command: \\xC2\\x9B31mred \xC3\xA4", "VX2D unknown command: \\xFF\\xC3 ok",
                   "VX2D unknown command: sent \\\\x1B", kQuitting}}),
    [](const auto& info) { return info.param.name; });

// The system log loses an entry of 300 KB whole; cut to its bound, with a note of its length, it
// arrives, and every unknown line gives its entry.
TEST_F(BarcodeHelper, EveryUnknownLineGivesItsEntryAlsoAVeryLongOne) {
    const std::string longLine(300 * 1024, 'u');
    const std::string prefix = "VX2D unknown command: ";
    const std::string note = " [cut: " + std::to_string(prefix.size() + longLine.size()) + " bytes in all]";
    auto& helper = Start(R"({"passes": [{}]})");
    helper.WriteStdin("one\ntwo\nthree\n" + longLine + "\nfive\nsix\nseven\nQuit\n");
    EXPECT_EQ(helper.WaitForExit(10s), 0);
    std::vector<std::string> entries = e2e::SyslogLines(SyslogFile());
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[3].size(), 8000u);
    EXPECT_TRUE(entries[3] == prefix + std::string(8000 - prefix.size() - note.size(), 'u') + note)
        << entries[3].substr(0, 40) << "..." << entries[3].substr(entries[3].size() - 40);
    entries[3].clear();
    EXPECT_EQ(entries,
              (std::vector<std::string>{prefix + "one", prefix + "two", prefix + "three", "", prefix + "five",
                                        prefix + "six", prefix + "seven", kQuitting}));
}

TEST_F(BarcodeHelper, InputThreadPausesAfterEveryLine) {
    auto& helper = Start(R"({"passes": [{}]})");
    helper.WriteStdin(std::string(10, '\n') + "Quit\n");
    EXPECT_EQ(helper.WaitForExit(10s), 0);
    // "Quit" is read after ten pauses of 0.2 s; without them the first pass would be the only one.
    // Three passes leave a wide margin for a loaded machine.
    EXPECT_GE(Listings().size(), 3u);
}

// A line far beyond the bound, sent without a line end until its last byte: each byte is
// searched once, so the helper keeps up with the pipe; the line is discarded as it arrives
// (memory stays near the bound) and logged once with its size; the "Quit" behind it ends the helper.
TEST_F(BarcodeHelper, OverlongInputLineIsDroppedAsItArrives) {
    constexpr size_t kChunk = size_t{1} << 20;
    constexpr size_t kChunks = 48;
    const std::string dropped = "A line of " + std::to_string(kChunk * kChunks) +
                                " bytes from standard input was dropped: longer than " +
                                std::to_string(barcode::App::kMaxLineBytes) + " bytes";
    auto& helper = Start(R"({"passes": [{}]})");
    const std::string chunk(kChunk, 'x');
    for (size_t i = 0; i < kChunks; ++i) helper.WriteStdin(chunk);
    helper.WriteStdin("\n");
    bool logged = false;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         !logged && std::chrono::steady_clock::now() < deadline;) {
        logged = !e2e::SyslogLines(SyslogFile()).empty();
        if (!logged) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(logged) << "the long line was not taken in time";
    if (!e2e::kAddressSanitizer) {
        const long peakKiB = e2e::PeakResidentKiB(helper.Pid());
        EXPECT_GT(peakKiB, 0);
        EXPECT_LT(peakKiB, 48 * 1024) << "the long line was kept";
    }
    helper.WriteStdin("Quit\n");
    EXPECT_EQ(helper.WaitForExit(10s), 0);
    // Compared so that a failure does not print the long line.
    const std::vector<std::string> entries = e2e::SyslogLines(SyslogFile());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0] == dropped) << entries[0].substr(0, 200);
    EXPECT_EQ(entries[1], kQuitting);
}

// Started with standard input closed, the helper reads /dev/null there: its end ends the helper
// in order, as the end of a main application's pipe does. Output closed goes to /dev/null too.
TEST_F(BarcodeHelper, ClosedStandardDescriptorsAreDevNull) {
    auto& closedInput = Start(R"({"passes": [{}]})", e2e::WithRedirections("<&-", BARCODE_HELPER));
    EXPECT_EQ(closedInput.WaitForExit(10s), 0);
    EXPECT_EQ(e2e::SyslogLines(SyslogFile()), std::vector<std::string>{kQuitting});

    std::filesystem::remove(JournalFile());
    auto& closedOutput = Start(R"({"passes": [{}]})", e2e::WithRedirections(">&- 2>&-", BARCODE_HELPER));
    // Once the library is started, the program has long been past its start-up.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (JournalCalls().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(JournalCalls().empty());
    const auto descriptors = e2e::StandardDescriptors(closedOutput.Pid());
    EXPECT_EQ(descriptors[1], "/dev/null");
    EXPECT_EQ(descriptors[2], "/dev/null");
    closedOutput.WriteStdin("Quit\n");
    EXPECT_EQ(closedOutput.WaitForExit(10s), 0);
}

TEST_F(BarcodeHelper, HidLibraryThatDoesNotStartEndsAtOnceWithoutReadingInput) {
    auto& helper = Start(R"({"init": -1})");
    try {
        helper.WriteStdin("Quit\nhello\n");
    } catch (const std::runtime_error&) {
        // The helper may be gone already, which leaves the lines unread all the more.
    }
    EXPECT_EQ(helper.WaitForExit(10s), 255);
    EXPECT_EQ(helper.Stdout(), "Error Failed to initialize HIDAPI\n");
    EXPECT_EQ(e2e::SyslogLines(SyslogFile()), std::vector<std::string>{});
    EXPECT_EQ(JournalCalls(), std::vector<std::string>{kInit});
}

// ---------------------------------------------------------------------------------------------
// Ending without "Quit": the end of standard input (the main application has gone) and the
// termination signals end the helper in order too.

constexpr int kEndOfInput = 0;

class OrderlyEnd : public BarcodeHelper, public testing::WithParamInterface<int> {};

TEST_P(OrderlyEnd, ReleasesTheReaderAndStopsTheHidLibrary) {
    auto& helper = Start(R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true}]})");
    ASSERT_TRUE(WaitForPasses(3));
    ASSERT_TRUE(helper.Running());
    if (GetParam() == kEndOfInput) {
        helper.CloseStdin();
    } else {
        helper.Signal(GetParam());
    }
    EXPECT_EQ(helper.WaitForExit(10s), 0);
    EXPECT_EQ(helper.Stdout(), "Connected\n");
    EXPECT_EQ(e2e::SyslogLines(SyslogFile()),
              GetParam() == kEndOfInput ? std::vector<std::string>{kQuitting} : std::vector<std::string>{});
    auto calls = JournalCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{kFree, kClose1, kExit}));
}

INSTANTIATE_TEST_SUITE_P(Causes, OrderlyEnd, testing::Values(kEndOfInput, SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             switch (info.param) {
                                 case SIGTERM:
                                     return "Term";
                                 case SIGINT:
                                     return "Int";
                                 case SIGHUP:
                                     return "Hup";
                                 default:
                                     return "EndOfInput";
                             }
                         });

// A signal that the parent set to be ignored (nohup, a background job) stays ignored; the others
// still end the helper in order, also when the one that wakes the signal thread at the end is
// among the ignored.
struct IgnoredCase {
    const char* name;
    std::string ignored;
    std::vector<int> sent;
    int ending;  // the signal that ends the helper, or 0 for "Quit"
};

void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }

class IgnoredSignals : public BarcodeHelper, public testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredSignals, StayIgnored) {
    const auto& c = GetParam();
    auto& helper = Start(R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true}]})",
                         {IGNORING_LAUNCHER, {c.ignored, BARCODE_HELPER}});
    ASSERT_TRUE(WaitForPasses(2)) << helper.Stderr();
    for (int signal : c.sent) helper.Signal(signal);
    // A helper that took one of them would end with the pass that is running.
    ASSERT_TRUE(WaitForPasses(Listings().size() + 2)) << "an ignored signal ended the helper";
    ASSERT_TRUE(helper.Running());
    if (c.ending == 0) {
        helper.WriteStdin("Quit\n");
    } else {
        helper.Signal(c.ending);
    }
    EXPECT_EQ(helper.WaitForExit(10s), 0);
    EXPECT_EQ(helper.Stdout(), "Connected\n");
    EXPECT_EQ(helper.Stderr(), "");
    EXPECT_EQ(e2e::SyslogLines(SyslogFile()),
              c.ending == 0 ? std::vector<std::string>{kQuitting} : std::vector<std::string>{});
    auto calls = JournalCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{kClose1, kExit}));
}

INSTANTIATE_TEST_SUITE_P(
    Dispositions, IgnoredSignals,
    testing::Values(IgnoredCase{"HupAndIntUnderNohup",
                                std::to_string(SIGHUP) + "," + std::to_string(SIGINT),
                                {SIGHUP, SIGINT},
                                0},
                    IgnoredCase{"HupIgnoredIntStillEnds", std::to_string(SIGHUP), {SIGHUP}, SIGINT},
                    IgnoredCase{"TermIgnoredHupStillEnds", std::to_string(SIGTERM), {SIGTERM}, SIGHUP},
                    IgnoredCase{
                        "AllThreeIgnored",
                        std::to_string(SIGTERM) + "," + std::to_string(SIGINT) + "," + std::to_string(SIGHUP),
                        {SIGTERM, SIGINT, SIGHUP},
                        0}),
    [](const auto& info) { return info.param.name; });

TEST_F(BarcodeHelper, ErrorEscapingTheLoopReleasesTheReaderAndFails) {
    auto& helper = Start(
        R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true, "readThrows": "reader exploded"}]})");
    EXPECT_EQ(helper.WaitForExit(10s), 1);
    EXPECT_EQ(helper.Stdout(), "Connected\n");
    EXPECT_EQ(helper.Stderr(), "VX2DBarcodeHelper: reader exploded\n");
    EXPECT_EQ(e2e::SyslogLines(SyslogFile()), std::vector<std::string>{}) << "no quitting was asked for";
    EXPECT_EQ(JournalCalls(), (std::vector<std::string>{kInit, kList, kOpen, kRead1, kFree, kClose1, kExit}));
}

// ---------------------------------------------------------------------------------------------
// The simulated HID library as an integrator meets it: the installed example scenario, and a
// scenario it cannot follow.

TEST_F(BarcodeHelper, ExampleReaderIsPluggedInReadsFailsAndLeaves) {
    const std::string scenario = e2e::ExampleScenario("barcode-reader.json");
    const auto script = nlohmann::json::parse(scenario);
    size_t passes = 0;
    for (const auto& pass : script.at("passes")) passes += pass.value("repeat", 1u);
    auto& helper = Start(scenario);
    ASSERT_TRUE(WaitForPasses(passes)) << helper.Stderr();
    helper.WriteStdin("Quit\n");
    EXPECT_EQ(helper.WaitForExit(10s), 0);
    EXPECT_EQ(helper.Stdout(),
              "Connected\nData SENVOLA-0001\nData https://example.invalid/job/42\nDisconnected\n"
              "Connected\nData SENVOLA-0002\nDisconnected\n");
    EXPECT_EQ(helper.Stderr(), "");
}

// A mistyped scenario never passes for "no reader": the HID library does not start, and the
// reason goes to standard error and the journal.
TEST_F(BarcodeHelper, BrokenScenarioStopsTheHidLibraryNamingThePlace) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"pases": []})", R"(scenario: unknown member "pases")"},
        {R"({"passes": [{"open": 1}]})", "passes[0].open: must be true or false"},
        {R"({"passes": [{"bytes": [256]}]})", "passes[0].bytes[0]: out of range"},
        {R"({"passes": [{"repeat": 0}]})", "passes[0].repeat: out of range"},
        {"{", "scenario: not valid JSON"},
    };
    for (const auto& [scenario, reason] : cases) {
        std::filesystem::remove(JournalFile());
        auto& helper = Start(scenario);
        EXPECT_EQ(helper.WaitForExit(10s), 255) << scenario;
        EXPECT_EQ(helper.Stdout(), "Error Failed to initialize HIDAPI\n") << scenario;
        EXPECT_NE(helper.Stderr().find(reason), std::string::npos) << helper.Stderr();
        const auto journal = e2e::ReadLines(JournalFile());
        ASSERT_FALSE(journal.empty()) << scenario;
        EXPECT_NE(journal.front().find("# scenario "), std::string::npos) << journal.front();
        EXPECT_NE(journal.front().find(reason), std::string::npos) << journal.front();
    }
}

}  // namespace
