// How a received line is cut into words, and the name of the socket file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "exact_helper/CommandLine.h"
#include "exact_helper/SocketFileName.h"

namespace {

// The cases accept dot-joined labels such as "com" or "de.example-app" as the prefix. They fall
// back to "com.senvola" for an unset or empty value, path characters, an empty label, a dot at
// either end or a blank.
TEST(SocketFileName, DomainComesFromTheSettingOnlyWhenItIsAReverseDomainName) {
    struct Case {
        const char* domain;
        std::string name;
    };
    const Case cases[] = {
        {nullptr, "com.senvola.VXeXactIPC"},
        {"de.example-app", "de.example-app.VXeXactIPC"},
        {"com", "com.VXeXactIPC"},
        {"", "com.senvola.VXeXactIPC"},
        {"../../home/x", "com.senvola.VXeXactIPC"},
        {"com/evil", "com.senvola.VXeXactIPC"},
        {"com..x", "com.senvola.VXeXactIPC"},
        {".com", "com.senvola.VXeXactIPC"},
        {"com.", "com.senvola.VXeXactIPC"},
        {"com x", "com.senvola.VXeXactIPC"},
    };
    for (const auto& c : cases) {
        if (c.domain) {
            setenv("SENVOLA_IPC_DOMAIN", c.domain, 1);
        } else {
            unsetenv("SENVOLA_IPC_DOMAIN");
        }
        EXPECT_EQ(exact::SocketFileName(), c.name) << (c.domain ? c.domain : "(unset)");
    }
    // The variable is process-wide, so clearing it leaves the default name to later tests.
    unsetenv("SENVOLA_IPC_DOMAIN");
}

TEST(CommandLine, CutsAtEverySingleBlank) {
    const exact::CommandLine setOption("SetOption Name");
    EXPECT_EQ(setOption.word, "SetOption");
    EXPECT_EQ(setOption.first, "Name");
    EXPECT_EQ(setOption.second, "");

    // Each single blank cuts, so the double blank yields an empty word: Execute, MEAS, "", GET and
    // x make five words with an empty second argument. Rest(1) returns the text from word 1 on,
    // unchanged.
    const exact::CommandLine execute("Execute MEAS  GET x");
    EXPECT_EQ(execute.wordCount, 5u);
    EXPECT_EQ(execute.first, "MEAS");
    EXPECT_EQ(execute.second, "");
    EXPECT_EQ(execute.Rest(1), "MEAS  GET x");
    EXPECT_EQ(execute.Rest(9), "");

    const exact::CommandLine prompt("Prompt True 2.5 Place  sample ");
    EXPECT_TRUE(prompt.Flag());
    EXPECT_EQ(prompt.second, "2.5");
    EXPECT_EQ(prompt.Rest(3), "Place  sample ");

    struct Case {
        std::string line;
        bool flag;
        std::optional<int64_t> number;
    };
    // Number reads the first argument: a missing or non-numeric one gives 0 and one beyond int64
    // gives nullopt. After two blanks that argument is the empty word, so 0. Flag needs that word
    // to be True in any case.
    const Case cases[] = {
        {"ScanMode", false, 0},
        {"ScanMode 3", false, 3},
        {"ScanMode -2", false, -2},
        {"ScanMode x", false, 0},
        {"ScanMode 99999999999999999999", false, std::nullopt},
        {"Connect True", true, 0},
        {"Connect true", true, 0},
        {"Connect False", false, 0},
        {"Connect Truely", false, 0},
        {"ScanMode  3", false, 0},
    };
    for (const auto& c : cases) {
        const exact::CommandLine line(c.line);
        EXPECT_EQ(line.Flag(), c.flag) << c.line;
        EXPECT_EQ(line.Number(), c.number) << c.line;
    }
    EXPECT_EQ(exact::CommandLine("").wordCount, 0u);
    // A single blank makes two empty words, while an empty line has none.
    EXPECT_EQ(exact::CommandLine(" ").wordCount, 2u);
}

}  // namespace
