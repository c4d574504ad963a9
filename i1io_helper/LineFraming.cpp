/*
 * Finds line ends incrementally, cleans received lines and flattens outgoing ones, keeping one
 * message per line.
 */
#include "i1io_helper/LineFraming.h"

#include <algorithm>

#include "runtime/Text.h"

namespace i1io {

size_t LineScanner::FindLineEnd(std::string_view buffered) {
    if (scanned_ > buffered.size()) scanned_ = 0;  // a shorter buffer: lines were taken meanwhile
    const size_t found = buffered.find('\n', scanned_);
    if (found == npos) {
        // The next call resumes here, so bytes already searched are not searched again; for
        // example, 10 bytes without a feed start the next search at 10.
        scanned_ = buffered.size();
        return npos;
    }
    return found + 1;
}

std::string CleanLine(std::string_view raw) {
    std::string line = rt::Trim(raw);
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
    return line;
}

std::string OutgoingLine(const std::vector<std::string>& words) {
    std::string line = rt::Join(words, " ");
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

}  // namespace i1io
