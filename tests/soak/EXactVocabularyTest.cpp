// The eXact helper's soak vocabulary against the words of its dispatcher's table, so the soak
// stream sends each word of that table and no other.

#include <gtest/gtest.h>

#include "exact_helper/XRiteDevice.h"
#include "tests/soak/CommandStream.h"

namespace {

TEST(SoakVocabulary, EXactVocabularyHoldsTheDispatchersWords) {
    EXPECT_EQ(soak::WordsApart(soak::EXactVocabulary(), exact::XRiteDevice::CommandWords()), "");
}

}  // namespace
