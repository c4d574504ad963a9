#pragma once
// A seeded random stream of command lines for a helper: words of its vocabulary with fitting,
// missing, extra and hostile arguments, plus lines of garbage. The same seed gives the same lines
// on every machine and with every standard library (no std distribution is used).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace soak {

// splitmix64: small, fast, and the same everywhere.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // 0 .. n-1; n must be at least 1.
    uint64_t Below(uint64_t n) { return Next() % n; }
    // True in `percent` of the calls.
    bool Percent(uint64_t percent) { return Below(100) < percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(items.size())];
    }

  private:
    uint64_t state_;
};

enum class Kind {
    Bool,
    Integer,
    Number,  // a real number
    Text,    // one word; `fitting` holds the values the helper knows
    Words,   // the rest of the line: several words
    // Arguments whose legitimate effect is a long wait or a lot of work: they only ever take
    // values from short curated lists (small fitting values, and hostile ones that the helper
    // reads as nothing, as negative or as refused). The soak is about robustness, not waiting.
    ClampedCount,    // chart rows and columns, scan patch counts
    ClampedSeconds,  // display prompt durations
    PatchList,       // a Base64 patch list of a few patches, or text that is none
};

struct Argument {
    Kind kind;
    std::vector<std::string> fitting{};  // for Text and Words; empty: any hostile text
};

struct Word {
    std::string word;
    std::vector<Argument> arguments{};
    int weight = 10;  // relative frequency in the stream
};

class CommandStream {
  public:
    // `lineEnd`: the bytes that end a message on the helper's link; no generated line contains them.
    CommandStream(uint64_t seed, std::vector<Word> vocabulary, std::string lineEnd);

    // The next command line, without its message end.
    std::string NextLine();
    Random& Rng() { return rng_; }

  private:
    std::string VocabularyLine();
    std::string ArgumentValue(const Argument& argument);
    std::string Hostile();
    std::string Huge();
    std::string Garbage(size_t length);
    std::string PatchListText();
    // Removes every occurrence of the message end (a line end inside a line would only split it;
    // the terminator inside a message would cut it).
    std::string WithoutLineEnd(std::string text) const;

    Random rng_;
    std::vector<Word> vocabulary_;
    int totalWeight_ = 0;
    std::string lineEnd_;
};

// The vocabularies of the two socket helpers, with the arguments each word takes.
std::vector<Word> I1IOVocabulary();
std::vector<Word> EXactVocabulary();

// Empty when the vocabulary holds each of `words` (a dispatcher's words) once and no other word;
// otherwise, for a failure report, the words that only one side holds, a word that the
// vocabulary holds twice counted as one of those.
std::string WordsApart(const std::vector<Word>& vocabulary, const std::vector<std::string_view>& words);

// The text with bytes outside printable ASCII as \xNN, cut after `limit` bytes (the full length
// then follows), for failure reports.
std::string Printable(std::string_view text, size_t limit = 160);

}  // namespace soak
