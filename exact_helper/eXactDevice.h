#pragma once
// The concrete device object of the eXact helper: the instrument's own command and the handlers
// of the device object's events.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exact_helper/XRiteDevice.h"

namespace exact {

class eXactDevice : public XRiteDevice {
  public:
    virtual void ProcessCommandsExact(const std::string& line);
    // The words that ProcessCommandsExact answers: those the dispatcher's table does not know.
    static std::vector<std::string_view> ExactCommandWords();
    // Asks the instrument at every read while the interface allows it.
    bool IsM0M1Compliant();
    virtual bool ScanIsSupported();

    bool mIsM0M1Compliant = false;

    // The class's own event, passing on the device object's DeviceConnect; without a handler
    // raising it does nothing.
    std::function<void(bool)> DeviceConnect;

  protected:
    void Event_UnknownCommand(const std::string& line) override;
    void Event_ConnectionInit() override;
    void Event_DeviceConnect(bool connected) override;
};

}  // namespace exact
