// The real VX2DBarcodeHelper writing to a standard output that nobody reads: a pipe that is full
// from the start and never drained. However the helper is asked to end, it waits on that pipe
// only for the short bound of its way out, drops what does not fit, and ends in order.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/barcode/HidCalls.h"
#include "tests/support/E2E.h"
#include "tools/hostlink/HostLink.h"

namespace {

using namespace std::chrono_literals;

const std::string kClose = "hid_close 1";

enum class Ending { Quit, Term, EndOfInput };

struct EndingCase {
    const char* name;
    Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class FullOutput : public testing::TestWithParam<EndingCase> {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx2d-full-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fifo_ = folder_ + "/stdout";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        // The read end is held for the whole test and never read until the helper has ended,
        // as by a main application that stopped reading but did not close its end.
        reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
        const int filler = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(filler, 0);
        const std::string page(4096, 'f');
        while (write(filler, page.data(), page.size()) == static_cast<ssize_t>(page.size())) filled_ += page;
        EXPECT_EQ(errno, EAGAIN);
        close(filler);
    }
    void TearDown() override {
        child_.reset();
        if (reader_ >= 0) close(reader_);
        std::filesystem::remove_all(folder_);
    }

    hostlink::ChildProcess& Start(const std::string& scenario) {
        auto env = e2e::SyslogCaptureEnv(folder_ + "/syslog.txt");
        env["LD_LIBRARY_PATH"] = HID_SIMULATOR_DIR;
        env["SENVOLA_SIM_SCENARIO"] = e2e::WriteTempFile(folder_, "scenario.json", scenario);
        env["SENVOLA_SIM_JOURNAL"] = JournalFile();
        const e2e::Launch launch = e2e::WithRedirections(">\"" + fifo_ + "\"", BARCODE_HELPER);
        child_ = std::make_unique<hostlink::ChildProcess>(launch.program, launch.args, env);
        return *child_;
    }

    std::string JournalFile() const { return folder_ + "/journal.txt"; }

    // The calls of the journal, without their times.
    std::vector<std::string> JournalCalls() const {
        std::vector<std::string> calls;
        for (const auto& line : e2e::ReadLines(JournalFile()))
            calls.push_back(line.substr(line.find(' ') + 1));
        return calls;
    }

    // Everything in the pipe, once the helper has ended.
    std::string Drained() const {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(reader_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }

    std::string folder_;
    std::string fifo_;
    int reader_ = -1;
    std::string filled_;
    std::unique_ptr<hostlink::ChildProcess> child_;
};

TEST_P(FullOutput, EndsInOrderAndDropsWhatFindsNoRoom) {
    auto& helper = Start(R"({"passes": [{"devices": ["/dev/hidraw3"], "open": true, "text": "abc"}]})");
    // Once the reader is open, "Connected" is on its way into the full pipe, where it stays.
    ASSERT_TRUE(e2e::WaitForLines(
        JournalFile(),
        [](const std::vector<std::string>& lines) {
            for (const auto& line : lines)
                if (line.size() > kOpen.size() && line.ends_with(kOpen)) return true;
            return false;
        },
        15s))
        << helper.Stderr();
    switch (GetParam().ending) {
        case Ending::Quit:
            helper.WriteStdin("Quit\n");
            break;
        case Ending::Term:
            helper.Signal(SIGTERM);
            break;
        case Ending::EndOfInput:
            helper.CloseStdin();
            break;
    }
    // Without its bound the helper would wait on the pipe for as long as the test holds it.
    EXPECT_EQ(helper.WaitForExit(30s), 0) << helper.Stderr();
    EXPECT_EQ(helper.Stderr(), "");
    const std::vector<std::string> calls = JournalCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{kClose, kExit}));
    // Nothing found room: the pipe holds what filled it, and no line or piece of one behind it.
    const std::string drained = Drained();
    EXPECT_EQ(drained.size(), filled_.size());
    EXPECT_TRUE(drained == filled_) << drained.substr(filled_.size() < drained.size() ? filled_.size() : 0,
                                                      80);
}

INSTANTIATE_TEST_SUITE_P(Endings, FullOutput,
                         testing::Values(EndingCase{"Quit", Ending::Quit}, EndingCase{"Term", Ending::Term},
                                         EndingCase{"EndOfInput", Ending::EndOfInput}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
