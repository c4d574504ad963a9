#pragma once
// The barcode reader helper's application object.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Application.h"
#include "runtime/TerminationSignals.h"

namespace barcode {

class App : public rt::Application {
  public:
    // The longest line taken from standard input; a longer one is dropped as it arrives, so
    // memory stays bounded whatever is piped in.
    static constexpr size_t kMaxLineBytes = size_t{16} << 20;

    App();

    // Starts the HID library and the standard-input thread, runs reader passes until quitapp,
    // then stops the HID library. 0 after a normal end, -1 when the HID library does not start.
    int64_t Event_Run(const std::vector<std::string>& args) override;

    // Handles one line read by the standard-input thread, on that thread.
    void InputThreadHandler(const std::string& line);
    // The words of the commands that InputThreadHandler answers.
    static std::vector<std::string_view> CommandWords() { return {kQuit}; }
    // The end of standard input (or a failed read) ends the program as "Quit" does, unless it is
    // ending already; on the standard-input thread.
    void EndOfInput();

    // The stop flag of the reader loop: written by the standard-input thread ("Quit", end of input)
    // and on a termination signal, read by the main thread after each pass.
    std::atomic<bool> quitapp{false};

  private:
    static constexpr std::string_view kQuit = "Quit";

    // Sets quitapp and bounds the waits on standard output from now on, so that a reader loop
    // held in a write to a standard output that nobody reads any more gets out; any thread.
    void EndSoon();

    // Made before any other thread of the program, so that each inherits the blocked signals.
    rt::TerminationSignals mSignals;
};

}  // namespace barcode
