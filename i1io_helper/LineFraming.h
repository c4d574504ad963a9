#pragma once
// Line framing of the link to the main application: one message per line, ended by a line feed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace i1io {

// Finds the end of the first complete line in the bytes received so far. It remembers how far
// it has already looked, so a long line arriving in many pieces is scanned once, not once per
// piece; call LineTaken() whenever a line has been consumed from the front of the buffer.
class LineScanner {
  public:
    static constexpr size_t npos = std::string_view::npos;

    // Length of the first line including its line feed, or npos when no line feed has arrived.
    size_t FindLineEnd(std::string_view buffered);
    void LineTaken() { scanned_ = 0; }

  private:
    size_t scanned_ = 0;
};

// A received line as the dispatcher gets it: white space trimmed at both ends, then every
// carriage return and line feed left inside deleted.
std::string CleanLine(std::string_view raw);

// An outgoing message: the words joined by single blanks. A carriage return or line feed inside
// a word becomes a blank, so no text can split a message or forge a line of its own.
std::string OutgoingLine(const std::vector<std::string>& words);

}  // namespace i1io
