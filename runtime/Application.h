#pragma once
// Console application object: Run and unhandled-error events, build stage, event processing.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Errors.h"
#include "runtime/EventLoop.h"

namespace rt {

class Application {
  public:
    explicit Application(int buildStage);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* Current();

    // The program's logic; its result becomes the process exit status.
    virtual int64_t Event_Run(const std::vector<std::string>& args) = 0;
    // Report of an error no handler took; the result says whether it was handled.
    virtual bool Event_UnhandledException(const RuntimeException& error);

    // 3 = release, 0 = development.
    int BuildStage() const { return buildStage_; }

    // Runs Event_Run with the argument list and returns the exit status. An error escaping Run
    // goes to Event_UnhandledException; the status is then 1.
    int Main(int argc, char** argv);
    int Main(const std::vector<std::string>& args);

    void ProcessEvents(int budgetMs) { EventLoop::Main().ProcessEvents(budgetMs); }

  private:
    void ReportUnhandled(std::exception_ptr error);

    int buildStage_;
};

// Sleep of fractional seconds (negative or non-finite: no sleep).
void SleepSeconds(double seconds);
// The time that SleepSeconds waits for `seconds`: none for negative or non-finite values, at
// most 1e9 s.
std::chrono::nanoseconds SleepDuration(double seconds);
// Gives way once to other threads.
void YieldThread();
// Gives way to other threads as YieldThread does once the calling thread has gone a time slice
// (1 ms) without doing so here; until then it returns at once. For a loop that yields after each
// of many short steps (the patches of a chart row): the kernel preempts a thread that keeps its
// processor longer anyway, so a system call per step would buy nothing but its own cost.
void YieldThreadWhenDue();
// Hands memory that the program has freed back to the system, where the allocator would keep it
// for later (after a long message, say).
void ReleaseFreedMemory();
// Holds the allocator's own return of freed memory back for blocks of the size of ordinary
// messages (a chart row's line, its framed copy and its JSON tree, some hundred KB each), so the
// next message reuses that memory instead of faulting it in again: blocks below 4 MiB come from
// the heap, whose free top is kept up to 8 MiB; larger blocks (a long message) are mapped on
// their own and go back to the system when freed, and ReleaseFreedMemory still gives back all.
// Every program that links this file has it from its start; calling it again changes nothing.
void KeepMessageMemory();

}  // namespace rt
