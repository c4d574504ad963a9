#pragma once
// The concrete device object of the eXact helper: the instrument's own command and the handlers
// of the device object's events.

#include <string>

#include "exact_helper/XRiteDevice.h"

class eXactDevice : public XRiteDevice {
  public:
    virtual void ProcessCommandsExact(const std::string& line);
    // Asks the instrument at every read while the interface allows it.
    bool IsM0M1Compliant();
    virtual bool ScanIsSupported();

    bool mIsM0M1Compliant = false;

  protected:
    void Event_UnknownCommand(const std::string& line) override;
    void Event_ConnectionInit() override;
};
