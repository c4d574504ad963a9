// The i1iO helper's soak vocabulary against the words of its dispatcher's table, so the soak
// stream sends each word of that table and no other.

#include <gtest/gtest.h>

#include "i1io_helper/i1IODevice.h"
#include "tests/soak/CommandStream.h"

namespace {

TEST(SoakVocabulary, I1IOVocabularyHoldsTheDispatchersWords) {
    EXPECT_EQ(soak::WordsApart(soak::I1IOVocabulary(), i1io::i1IODevice::CommandWords()), "");
}

}  // namespace
