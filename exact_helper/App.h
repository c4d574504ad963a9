#pragma once
// The eXact helper's console application object: the stop flag and the main loop.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Application.h"
#include "runtime/TerminationSignals.h"

namespace exact {

class XRiteDevice;

class App : public rt::Application {
  public:
    explicit App(int buildStage);

    // The one application object of the process; raises a nil-object error when there is none.
    static App& Current();

    // Stop flag of the whole helper, read at the top of every pass of the main loop; written on
    // the main thread and read by the standard-input reader.
    std::atomic<bool> QuitApp{false};

    int64_t Event_Run(const std::vector<std::string>& args) override;
    bool Event_UnhandledException(const rt::RuntimeException& error) override;

  private:
    void RunMainLoop(XRiteDevice& device);
    void Shutdown(XRiteDevice& device);

    // Made before any other thread of the program (the vendor library's, say), so that each
    // inherits the blocked signals.
    rt::TerminationSignals mSignals;
};

// The standard-output line of an error that no handler took:
// "DeviceError <number> <message>|Stack:|<frame>|...".
std::string UnhandledErrorLine(const rt::RuntimeException& error);

}  // namespace exact
