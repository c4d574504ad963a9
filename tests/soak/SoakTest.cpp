// Soak test of the two socket helpers: a seeded random stream of command lines (see
// CommandStream) goes to the real helper against the simulated instruments in batches; each batch
// is followed by a known-good command whose answer must come within a few seconds. A helper that
// stops answering must have ended the way it announces an end; a new helper then takes the rest
// of the stream. Fails on a sanitizer report, a crash, a hang or an end the helper did not
// announce, and prints what a replay needs: the seed (SENVOLA_SOAK_SEED) and the batch.
//
// SENVOLA_SOAK_SEED: the seed (default: a fresh one, printed). SENVOLA_SOAK_LINES: the number of
// command lines per helper (default 2000 for the i1iO helper, 3000 for the eXact helper), for
// longer runs by hand.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/exact/HelperRun.h"
#include "tests/i1io/HelperSession.h"
#include "tests/i1io/MeasurementSession.h"
#include "tests/soak/CommandStream.h"

namespace soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The known-good command after a batch: the batch's own work (clamped, see CommandStream) takes
// well under a second, also under sanitizers on a loaded machine.
constexpr auto kAnswerTimeout = 5s;
// A helper that did not answer must have ended within this time.
constexpr auto kEndTimeout = 10s;
// Lines per helper. The i1iO helper gives pending events 10 ms before every command, which
// bounds its pace at about 100 lines a second.
constexpr size_t kI1IOLines = 2000;
constexpr size_t kEXactLines = 3000;
// A run that falls behind on a slow machine stops early (and says so) rather than time out.
constexpr auto kTimeBudget = 45s;

uint64_t Seed() {
    if (const char* text = std::getenv("SENVOLA_SOAK_SEED"); text && *text)
        return std::strtoull(text, nullptr, 10);
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device() ^
           static_cast<uint64_t>(Clock::now().time_since_epoch().count());
}

size_t LineCount(size_t lines) {
    if (const char* text = std::getenv("SENVOLA_SOAK_LINES"); text && *text) {
        if (const auto given = std::strtoull(text, nullptr, 10); given > 0) return given;
    }
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& each : lines) {
        if (each == line) return true;
    }
    return false;
}

// The first report of AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer on the
// helper's standard error, with the lines after it; nullopt when there is none. Only the
// sanitizers' own line starts count: the helper's diagnostics may quote random received text.
std::optional<std::string> SanitizerReport(const std::string& stderrText) {
    std::istringstream in(stderrText);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool asan = line.starts_with("==") && line.find("==ERROR: ") != std::string::npos;
        const bool summary = line.starts_with("SUMMARY: ") && line.find("Sanitizer") != std::string::npos;
        const size_t runtimeError = line.find(": runtime error: ");
        const bool ubsan = runtimeError != std::string::npos && line[0] != ' ' &&
                           line.find(' ') >= runtimeError && !line.starts_with("i1IOHelper");
        if (!asan && !summary && !ubsan) continue;
        std::string report;
        for (size_t j = i; j < lines.size() && j < i + 30; ++j) report += Printable(lines[j], 300) + "\n";
        return report;
    }
    return std::nullopt;
}

// One helper program under soak.
class Subject {
  public:
    virtual ~Subject() = default;
    // A new helper, connected to the main application's socket and to the instrument; false
    // (with the test failed) when that does not work.
    virtual bool Start(Random& rng) = 0;
    virtual hostlink::Host& Host() = 0;
    virtual void Release() = 0;
    virtual const std::string& LineEnd() const = 0;
    // The known-good command after batch n, and the start of its unique answer.
    virtual std::string KnownGood(int n) const = 0;
    virtual std::string Answer(int n) const = 0;
    // Why the ended helper's end was not one it announces; nullopt when it was.
    virtual std::optional<std::string> Unannounced(int status) = 0;
    // What ended it, in a few words, for the summary.
    virtual std::string EndCause() = 0;
};

class I1IOSubject final : public Subject {
  public:
    bool Start(Random& rng) override {
        // Quick table devices (no simulated waits), with and without calibration, an instrument
        // that leaves and comes back and a table that goes away some time after the connection,
        // and a device whose first chart row keeps coming back incomplete.
        const std::string after = R"("afterCall": "I1_OpenDevice", "delayMs": )";
        const uint64_t at = 100 + rng.Below(2000);
        const std::vector<std::string> scenarios = {
            i1io_e2e::QuickTable(),
            i1io_e2e::QuickTable(R"("calibration": {"timeLeft": "0"})"),
            i1io_e2e::QuickTable({}, R"("events": [{"code": 18, "present": false, )" + after +
                                         std::to_string(at) + R"(}, {"code": 17, "present": true, )" + after +
                                         std::to_string(at + 300) + "}]"),
            i1io_e2e::QuickTable(
                {}, R"("events": [{"code": 4114, "status": 4, )" + after + std::to_string(at) + "}]"),
            i1io_e2e::QuickTable(R"("rows": [{"row": 0, "attempts": [{"M0": 1}, {}]}])"),
        };
        session_ = std::make_unique<i1io_e2e::HelperSession>();
        i1io_e2e::StartAndConnect(*session_, rng.Pick(scenarios));
        return !::testing::Test::HasFailure();
    }
    hostlink::Host& Host() override { return session_->host; }
    void Release() override { session_.reset(); }
    const std::string& LineEnd() const override { return lineEnd_; }
    // The reply quotes the arguments as received, so the batch number makes it unique.
    std::string KnownGood(int n) const override { return "TopLeft 0 m" + std::to_string(n) + "z"; }
    std::string Answer(int n) const override {
        return "Log Top left point set to 0/m" + std::to_string(n) + "z";
    }

    std::optional<std::string> Unannounced(int status) override {
        if (status != 0 && status != 1) return "exit status " + std::to_string(status);
        // An orderly end prints its last line; an error that ended it says so on standard error.
        if (Contains(Host().Helper().StdoutLines(), "i1IOHelper Process terminating")) return std::nullopt;
        if (Host().Helper().Stderr().find("i1IOHelper ended by an error") != std::string::npos)
            return std::nullopt;
        return "ended without \"i1IOHelper Process terminating\"";
    }

    std::string EndCause() override {
        const std::string err = Host().Helper().Stderr();
        const size_t at = err.find("i1IOHelper ended by an error");
        if (at == std::string::npos) return "\"Quit\" or a failed \"Connect\"";
        const size_t exception = err.find(": Exception ", at);
        const size_t end = err.find('\n', at);
        if (exception == std::string::npos || exception > end) return "an error";
        return "error: " + err.substr(exception + 2, end - exception - 2);
    }

  private:
    std::unique_ptr<i1io_e2e::HelperSession> session_;
    std::string lineEnd_{hostlink::FramingEnd(hostlink::Framing::Line)};
};

class EXactSubject final : public Subject {
  public:
    bool Start(Random& rng) override {
        // The default instrument, software calibration, an instrument that is unplugged for a
        // while (the connection query then finds it gone), spots taken by the operator, and a
        // scan that goes idle after scanning. Timed actions count from the instrument's
        // connection, so a slow start cannot unplug it before "Connect".
        const uint64_t at = 200 + rng.Below(3000);
        const std::vector<std::string> scenarios = {
            "",
            R"({"calibration": {"mode": "Software"}})",
            R"({"actions": [{"after": "Connect", "do": "unplug", "delay": )" + std::to_string(at) +
                R"(}, {"after": "Connect", "do": "replug", "delay": )" + std::to_string(at + 1000) + "}]}",
            R"({"actions": [{"after": "Connect", "do": "measure", "delay": )" + std::to_string(at) +
                R"(}, {"after": "Connect", "do": "measure", "delay": )" + std::to_string(at + 400) + "}]}",
            R"({"scan": {"sequence": [{"status": 1, "polls": 1}, {"status": 2, "polls": 1}, {"status": 0}]}})",
        };
        exacte2e::HelperRun::Options options;
        options.scenario = rng.Pick(scenarios);
        run_ = std::make_unique<exacte2e::HelperRun>(options);
        if (::testing::Test::HasFailure()) return false;
        const exacte2e::Messages connected = run_->Connect();
        EXPECT_TRUE(Contains(connected, "Connect True")) << "the soak needs a connected instrument";
        return !::testing::Test::HasFailure();
    }
    hostlink::Host& Host() override { return run_->host; }
    void Release() override { run_.reset(); }
    const std::string& LineEnd() const override { return lineEnd_; }
    std::string KnownGood(int n) const override { return "Marker m" + std::to_string(n) + "z"; }
    std::string Answer(int n) const override {
        return "Log eXact helper unknown command Marker m" + std::to_string(n) + "z";
    }

    std::optional<std::string> Unannounced(int status) override {
        if (status != 0 && status != 1) return "exit status " + std::to_string(status);
        if (Contains(Host().Helper().StdoutLines(), "SenvolaEXactHelper Process terminating"))
            return std::nullopt;
        for (const std::string& line : Host().Helper().StdoutLines()) {
            if (line.starts_with("DeviceError "))
                return "an error escaped the main loop: " + Printable(line, 300);
        }
        return "ended without \"SenvolaEXactHelper Process terminating\"";
    }

    std::string EndCause() override {
        // The instrument-gone path sends "Quit" itself; otherwise the stream held one.
        return Contains(Host().Transcript(), "Quit") ? "instrument gone (\"Quit\" sent by the helper)"
                                                     : "\"Quit\" in the stream";
    }

  private:
    std::unique_ptr<exacte2e::HelperRun> run_;
    std::string lineEnd_{hostlink::FramingEnd(hostlink::Framing::Terminator)};
};

std::string BatchText(const std::vector<std::string>& batch) {
    std::string text;
    for (size_t i = 0; i < batch.size(); ++i)
        text += "  " + std::to_string(i) + ": " + Printable(batch[i]) + "\n";
    return text;
}

std::string LastMessages(const hostlink::Host& host) {
    const std::vector<std::string>& messages = host.Transcript();
    std::string text;
    for (size_t i = messages.size() > 10 ? messages.size() - 10 : 0; i < messages.size(); ++i)
        text += "  " + Printable(messages[i]) + "\n";
    return text;
}

void Soak(Subject& subject, const std::vector<Word>& vocabulary, size_t lines, const std::string& name) {
    const uint64_t seed = Seed();
    const size_t lineCount = LineCount(lines);
    std::cout << "[soak] " << name << ": seed " << seed << " (replay with SENVOLA_SOAK_SEED=" << seed << "), "
              << lineCount << " lines" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    CommandStream stream(seed, vocabulary, subject.LineEnd());
    Random& rng = stream.Rng();

    const auto started = Clock::now();
    size_t sent = 0;
    int batchNumber = 0;
    int helpers = 0;
    bool running = false;
    auto slowest = Clock::duration::zero();
    std::map<std::string, int> ends;
    int measurements = 0;  // measurement data messages received: the stream reaches the measuring paths
    std::vector<std::string> batch;
    const auto where = [&] {
        return "seed " + std::to_string(seed) + " (SENVOLA_SOAK_SEED), helper " + std::to_string(helpers) +
               ", batch " + std::to_string(batchNumber) + ":\n" + BatchText(batch);
    };

    // Waits for the end of a helper that stopped answering (or was told to quit) and checks it.
    const auto checkEnd = [&](const std::string& context) {
        hostlink::ChildProcess& helper = subject.Host().Helper();
        const std::optional<int> status = helper.WaitForExit(kEndTimeout);
        const std::string err = helper.Stderr();
        if (auto report = SanitizerReport(err)) {
            ADD_FAILURE() << name << ": sanitizer report " << context << ", " << where() << *report;
            return false;
        }
        if (!status) {
            ADD_FAILURE() << name << ": hang " << context << ": no answer to the known-good command within "
                          << kAnswerTimeout.count() << " s and no end within " << kEndTimeout.count()
                          << " s (killed); " << where() << "last messages:\n"
                          << LastMessages(subject.Host()) << "stderr:\n"
                          << Printable(err, 2000);
            return false;
        }
        if (*status > 128) {
            ADD_FAILURE() << name << ": crash " << context << " (signal " << *status - 128 << "); " << where()
                          << "stderr:\n"
                          << Printable(err, 2000);
            return false;
        }
        if (auto why = subject.Unannounced(*status)) {
            ADD_FAILURE() << name << ": unannounced end " << context << ": " << *why << "; " << where();
            return false;
        }
        ++ends[subject.EndCause()];
        for (const std::string& message : subject.Host().Transcript()) {
            for (const char* data : {"RowData ", "RZTData ", "SpotData ", "ScanData "}) {
                if (message.starts_with(data)) ++measurements;
            }
        }
        return true;
    };

    while (sent < lineCount) {
        if (Clock::now() - started > kTimeBudget) {
            std::cout << "[soak] " << name << ": time budget used up after " << sent << " lines" << std::endl;
            break;
        }
        if (!running) {
            ++helpers;
            if (!subject.Start(rng)) {
                ADD_FAILURE() << name << ": helper " << helpers << " did not start and connect; " << where();
                return;
            }
            running = true;
        }
        batch.clear();
        for (uint64_t n = 5 + rng.Below(36); n > 0; --n) batch.push_back(stream.NextLine());
        ++batchNumber;
        std::string bytes;
        for (const std::string& line : batch) bytes += line + subject.LineEnd();
        bytes += subject.KnownGood(batchNumber) + subject.LineEnd();
        sent += batch.size();

        const auto sentAt = Clock::now();
        std::optional<std::vector<std::string>> answer;
        try {
            subject.Host().SendRaw(bytes);
            answer = subject.Host().MessagesUntil(subject.Answer(batchNumber), kAnswerTimeout);
        } catch (const std::exception&) {
            // The link ended or the helper stopped reading: checked below like a missing answer.
        }
        if (answer) {
            slowest = std::max(slowest, Clock::now() - sentAt);
            continue;
        }
        if (!checkEnd("after the batch")) return;
        subject.Release();
        running = false;
    }
    if (running) {
        try {
            subject.Host().Send("Quit");
        } catch (const std::exception&) {
            // The last batch may have ended it already; the end is checked all the same.
        }
        if (!checkEnd("after the closing \"Quit\"")) return;
        subject.Release();
    }

    std::cout << "[soak] " << name << ": " << sent << " lines in " << batchNumber << " batches to " << helpers
              << " helpers in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
              << " ms; slowest answer "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms; "
              << measurements << " measurement data messages; ends:";
    for (const auto& [cause, count] : ends)
        std::cout << "\n[soak]   " << count << " x " << Printable(cause, 200);
    std::cout << std::endl;
}

TEST(Soak, I1IOHelperSurvivesARandomCommandStream) {
    I1IOSubject subject;
    Soak(subject, I1IOVocabulary(), kI1IOLines, "i1iO helper");
}

TEST(Soak, EXactHelperSurvivesARandomCommandStream) {
    EXactSubject subject;
    Soak(subject, EXactVocabulary(), kEXactLines, "eXact helper");
}

}  // namespace
}  // namespace soak
