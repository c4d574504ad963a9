#pragma once
// A device object whose library-facing operations are scripted, for driving the helper's logic
// without a process or an instrument library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "exact_helper/App.h"
#include "exact_helper/eXactDevice.h"

class FakeDevice : public exact::eXactDevice {
  public:
    FakeDevice() {
        // Whatever reaches the real library (the base destructor's quiet disconnect) finds none.
        setenv("SENVOLA_SDK_DIR", EXACT_TEST_EMPTY_SDK_DIR, 1);
    }

    // Messages to the main application, each as its joined text.
    std::vector<std::string> messages;
    // Instrument text commands in the order sent; a command without a scripted reply succeeds.
    std::vector<std::string> commands;
    std::map<std::string, std::string> replies;
    // Other library actions in the order called.
    std::vector<std::string> actions;

    bool connected = true;
    std::string interfaceVersion = "1.2";
    int64_t errorCode = 0;
    std::string errorText;
    std::vector<std::string> setNames{"M0", "M1", "M2", "M3"};
    std::vector<std::vector<float>> spotPercent;      // [set][wavelength]
    std::vector<std::vector<std::string>> scanTexts;  // [patch][set]

    void WriteToMain(std::initializer_list<std::string_view> words) override {
        std::string text;
        for (auto word = words.begin(); word != words.end(); ++word) {
            if (word != words.begin()) text += ' ';
            text += *word;
        }
        messages.push_back(text);
    }
    bool Connected(bool quit) override {
        if (connected) return true;
        if (quit) {
            WriteToMain({"Quit"});
            exact::App::Current().QuitApp = true;
        }
        return false;
    }
    std::string ExecuteCommand(const std::string& command) override {
        if (!connected) return {};
        commands.push_back(command);
        auto reply = replies.find(command);
        return reply == replies.end() ? "<00>" : reply->second;
    }
    std::string GetInterfaceVersion() override { return interfaceVersion; }
    int64_t LastErrorCode() override { return errorCode; }
    std::string LastErrorString() override { return errorText; }
    int64_t GetSpectralSetCount() override { return static_cast<int64_t>(setNames.size()); }
    std::string GetSpectralSetName(int64_t set) override { return setNames.at(static_cast<size_t>(set)); }
    int64_t GetWavelengthCount() override {
        return spotPercent.empty() ? 0 : static_cast<int64_t>(spotPercent[0].size());
    }
    double GetSpectralData(int64_t set, int64_t index) override {
        return spotPercent.at(static_cast<size_t>(set)).at(static_cast<size_t>(index));
    }
    std::string ScanGetData(int64_t patch, int64_t set) override {
        actions.push_back("ScanGetData " + std::to_string(patch) + " " + std::to_string(set));
        return scanTexts.at(static_cast<size_t>(patch)).at(static_cast<size_t>(set));
    }
    bool ScanAbort() override {
        actions.push_back("ScanAbort");
        ScanRunning = false;
        return true;
    }
    bool ScanConfig(int64_t patches, double width) override {
        actions.push_back("ScanConfig " + std::to_string(patches) + " " + std::to_string(width));
        return true;
    }
    bool ScanStart() override {
        actions.push_back("ScanStart");
        ScanRunning = true;
        return true;
    }
    std::string GetOption(const std::string& name) override { return "value-of-" + name; }
    bool SetOption(const std::string& name, const std::string& value) override {
        actions.push_back("SetOption " + name + "=" + value);
        return true;
    }

    // The messages sent since the given count, and forgets nothing.
    std::vector<std::string> MessagesSince(size_t count) const {
        return {messages.begin() + static_cast<std::ptrdiff_t>(count), messages.end()};
    }
};

// One application object per test, as the helper has one per process.
struct DeviceTest : ::testing::Test {
    exact::App app{0};
    std::shared_ptr<FakeDevice> device = exact::XRiteDevice::Create<FakeDevice>();

    // Runs one command line and gives what it sent after its own log line.
    std::vector<std::string> Dispatch(const std::string& line) {
        const size_t before = device->messages.size();
        device->ProcessCommands(line);
        auto sent = device->MessagesSince(before);
        EXPECT_FALSE(sent.empty());
        if (!sent.empty()) {
            EXPECT_EQ(sent.front(), "Log received Command " + line);
            sent.erase(sent.begin());
        }
        return sent;
    }
};
