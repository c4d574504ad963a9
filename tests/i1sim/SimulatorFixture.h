#pragma once
// Loads the two simulated libraries the way a helper does (dlopen, then dlsym by name) and gives
// every test a fresh instrument with its own scenario and journal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vendor/i1/I1Api.h"

struct I1Api {
    decltype(&I1_SetGlobalOption) SetGlobalOption;
    decltype(&I1_GetGlobalOption) GetGlobalOption;
    decltype(&I1_GetOption) GetOption;
    decltype(&I1_SetOption) SetOption;
    decltype(&I1_GetDevices) GetDevices;
    decltype(&I1_GetConnectionStatus) GetConnectionStatus;
    decltype(&I1_OpenDevice) OpenDevice;
    decltype(&I1_CloseDevice) CloseDevice;
    decltype(&I1_RegisterDeviceEventHandler) RegisterDeviceEventHandler;
    decltype(&I1_Calibrate) Calibrate;
    decltype(&I1_TriggerMeasurement) TriggerMeasurement;
    decltype(&I1_GetNumberOfAvailableSamples) GetNumberOfAvailableSamples;
    decltype(&I1_GetSpectrum) GetSpectrum;
    decltype(&I1_GetButtonStatus) GetButtonStatus;
    decltype(&I1_RegisterTableExtensions) RegisterTableExtensions;
    decltype(&I1_MoveToHomePosition) MoveToHomePosition;
    decltype(&I1_SetPosition) SetPosition;
    decltype(&I1_GetPosition) GetPosition;
    decltype(&I1_ScanChart) ScanChart;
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
