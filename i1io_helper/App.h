#pragma once
// The application object of Senvolai1IOHelper: start-up, the main loop, the stop flag and the
// exit status.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Application.h"
#include "runtime/TerminationSignals.h"

namespace i1io {

class i1IODevice;

class App : public rt::Application {
  public:
    explicit App(int buildStage) : rt::Application(buildStage) {}

    // The running program's application object.
    static App& Instance();

    int64_t Event_Run(const std::vector<std::string>& args) override;
    bool Event_UnhandledException(const rt::RuntimeException& error) override;

    // Stop flag of the main loop; set only on the main thread (what the standard-input reader
    // reads, its end included, runs there), also read by the reader's thread; never set back.
    std::atomic<bool> QuitApp{false};
    // Ends the helper because something failed: the main loop stops as after "Quit", and the
    // process ends with exit status 1 so that the main application sees the failure even when
    // no message could reach it.
    void QuitWithFailure() {
        mFailed = true;
        QuitApp = true;
    }

  private:
    void RunMainLoop(i1IODevice& device);

    std::atomic<bool> mFailed{false};
    // Made before any other thread of the program (the vendor libraries', the standard-input
    // reader's), so that each inherits the blocked signals.
    rt::TerminationSignals mSignals;
};

}  // namespace i1io
