#pragma once
// The call journal: one line per library call, callback and event, written whole and at once, so a
// test reading the file sees every line the moment the call has returned.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "vendor/i1/I1Api.h"

namespace i1sim {

// Shortest texts that read back to the same value, never locale-dependent.
std::string FloatText(float value);
// A JSON string literal (quotes, escapes); invalid UTF-8 is replaced, never rejected.
std::string QuotedText(std::string_view text);

// Builds "<name> <arg>=<value> ... -> <result> <out>=<value> ...". A line made for no journal
// (kept false) ignores what it is given, so a call without a journal formats nothing.
class JournalLine {
  public:
    explicit JournalLine(std::string_view name, bool kept = true) : kept_(kept) {
        if (kept_) line_ = name;
    }
    bool Kept() const { return kept_; }
    JournalLine& Raw(std::string_view name, std::string_view value);
    JournalLine& Text(std::string_view name, const char* text);  // null pointer: null
    JournalLine& Number(std::string_view name, int64_t value);
    JournalLine& Point(std::string_view name, I1_Point point);
    JournalLine& Pointer(std::string_view name, const void* pointer);  // set or null
    JournalLine& Result(int64_t result);
    JournalLine& Result(std::string_view result);
    // What the call handed back besides its result.
    JournalLine& Out(std::string_view name, std::string_view value);
    std::string str() const;

  private:
    bool kept_;
    std::string line_;
    std::string result_;
    std::string outs_;
};

class Journal {
  public:
    ~Journal();
    // Appends to the file; an empty path journals nothing. Raises std::runtime_error when the file
    // cannot be opened.
    void Open(const std::string& path);
    void Close();
    // Whether a file is open, so that the lines written now are kept.
    bool IsOpen();
    void Write(const JournalLine& line);

  private:
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace i1sim
