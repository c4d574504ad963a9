// Each soak vocabulary against the words of its helper's dispatcher table, so the soak stream
// sends each word of that table and no other, and the comparison that holds them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "exact_helper/XRiteDevice.h"
#include "i1io_helper/i1IODevice.h"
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

TEST(SoakVocabulary, I1IOVocabularyHoldsTheDispatchersWords) {
    EXPECT_EQ(soak::WordsApart(soak::I1IOVocabulary(), i1io::i1IODevice::CommandWords()), "");
}

TEST(SoakVocabulary, EXactVocabularyHoldsTheDispatchersWords) {
    EXPECT_EQ(soak::WordsApart(soak::EXactVocabulary(), exact::XRiteDevice::CommandWords()), "");
}

}  // namespace
