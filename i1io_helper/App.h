#pragma once
// The application object of Senvolai1IOHelper: start-up, the main loop and the stop flag.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Application.h"

class i1IODevice;

class App : public rt::Application {
  public:
    explicit App(int buildStage) : rt::Application(buildStage) {}

    // The running program's application object.
    static App& Instance();

    int64_t Event_Run(const std::vector<std::string>& args) override;
    bool Event_UnhandledException(const rt::RuntimeException& error) override;

    // Stop flag of the main loop; set from the main thread and the standard-input reader, never
    // set back.
    std::atomic<bool> QuitApp{false};

  private:
    void RunMainLoop(i1IODevice& device);
};
