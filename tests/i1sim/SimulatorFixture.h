#pragma once
// Loads the two simulated libraries the way a helper does (dlopen, then dlsym by name) and gives
// every test a fresh instrument with its own scenario and journal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vendor/i1/I1Api.h"

// Every function of both libraries, by its name in I1Api.h's lists.
struct I1Api {
#define I1SIM_TEST_MEMBER(result, name, parameters, arguments) decltype(&I1_##name) name;
    I1_PRO_FUNCTIONS(I1SIM_TEST_MEMBER)
    I1_IO_FUNCTIONS(I1SIM_TEST_MEMBER)
#undef I1SIM_TEST_MEMBER
};

class SimulatorTest : public ::testing::Test {
  protected:
    static const I1Api& api();

    void SetUp() override;
    void TearDown() override;

    // Starts a fresh instrument; an empty scenario text means no scenario file at all.
    void Start(const std::string& scenario = "");
    std::vector<std::string> Journal() const;
    // Waits until the journal holds `line`, which the library may write from its own thread;
    // false after a generous timeout.
    bool WaitForJournalLine(const std::string& line) const;

    // Reads a text the way the helper does: size query with a null buffer, then the buffer.
    std::string GlobalOption(const std::string& key);
    std::string Option(I1_DeviceHandle device, const std::string& key);
    std::string LastError() { return GlobalOption("LastError") + " " + GlobalOption("LastErrorText"); }

    // The first device, opened, with the table extensions registered.
    I1_DeviceHandle OpenFirstDevice();
    I1_DeviceHandle FirstDevice();

    std::filesystem::path folder_;
};
