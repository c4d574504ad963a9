/*
 * Checks that SenvolaSerialHelperCommands::CBool and the free StringCBool agree on each text. Both
 * give true only for the word True in any letter case, once surrounding blanks, tabs, CR and LF
 * are trimmed. Empty or blank text, other words, extra words, a prefix, a longer word and an
 * embedded trailing NUL all give false.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/SenvolaSerialHelperCommands.h"

namespace {

struct CBoolCase {
    std::string text;
    bool expected;
};

// Quoting the text keeps leading and trailing blanks visible in a failure message.
void PrintTo(const CBoolCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class CBoolTest : public ::testing::TestWithParam<CBoolCase> {};

TEST_P(CBoolTest, TrueExactlyWhenTrimmedTextIsTrue) {
    const auto& c = GetParam();
    EXPECT_EQ(SenvolaSerialHelperCommands::CBool(c.text), c.expected);
    EXPECT_EQ(StringCBool(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, CBoolTest,
                         ::testing::Values(CBoolCase{"True", true}, CBoolCase{" True ", true},
                                           CBoolCase{"True\t", true}, CBoolCase{"\r\nTrue\n", true},
                                           CBoolCase{"true", true}, CBoolCase{"TRUE", true},
                                           CBoolCase{"", false}, CBoolCase{"   ", false},
                                           CBoolCase{"False", false}, CBoolCase{"1", false},
                                           CBoolCase{"Yes", false}, CBoolCase{"True x", false},
                                           CBoolCase{"Tru", false}, CBoolCase{"Truee", false},
                                           CBoolCase{std::string("True\0", 5), false}));

}  // namespace
