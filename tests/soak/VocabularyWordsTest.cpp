// The comparison that holds each soak vocabulary against its helper's dispatcher table.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/soak/CommandStream.h"

namespace {

TEST(SoakVocabularyWords, NamesTheWordsThatOnlyOneSideHolds) {
    struct Case {
        std::vector<soak::Word> vocabulary;
        std::vector<std::string_view> words;
        std::string apart;
    };
    const std::vector<Case> cases = {
        {{{"Quit"}, {"Connect"}}, {"Connect", "Quit"}, ""},
        {{{"Quit"}}, {"Connect", "Quit"}, "only in the dispatcher: Connect"},
        {{{"Quit"}, {"Flash"}}, {"Quit"}, "only in the vocabulary: Flash"},
        {{{"Quit"}, {"Quit"}}, {"Quit"}, "only in the vocabulary: Quit"},
        {{{"quit"}}, {"Quit"}, "only in the vocabulary: quit; only in the dispatcher: Quit"},
    };
    for (const Case& c : cases) EXPECT_EQ(soak::WordsApart(c.vocabulary, c.words), c.apart);
}

}  // namespace
