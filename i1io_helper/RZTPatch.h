#pragma once
// One patch of a patch list while it is measured: its JSON object and its identifier (the
// member name in the list). The properties read and write the object itself.

#include <string>

#include "i1io_helper/i1IODevice.h"
#include "model/CMColor.h"
#include "model/JSONForms.h"

namespace i1io {

class RZTPatch {
  public:
    // Keeps the patch's object; a value that is not an object raises rt::TypeMismatchException.
    RZTPatch(JSONNode js, std::string id);
    // A new patch of that name at that point.
    RZTPatch(const std::string& name, i1IODevice::PointXY point, std::string id);

    const JSONNode& JS() const { return mJS; }
    const std::string& ID() const { return mID; }

    // The table position; -1000 when the key is absent or its value is beyond the range of the
    // table's 32-bit floats. A value that is not a number raises rt::TypeMismatchException.
    double X() const { return Coordinate("X"); }
    void X(double value) { mJS["X"] = value; }
    double Y() const { return Coordinate("Y"); }
    void Y(double value) { mJS["Y"] = value; }
    // Both coordinates narrowed to the table's 32-bit floats.
    i1IODevice::PointXY Point() const { return i1IODevice::MakePointXY(X(), Y()); }
    // True when X or Y is exactly -1000, the value of an absent (or out-of-range) coordinate.
    bool PointInvalid() const;

    // The text of "name", empty when absent.
    std::string Name() const;
    void Name(const std::string& value) { mJS["name"] = value; }
    // "rgb" holds hexadecimal digits after a "#" (packed as 0xAARRGGBB); absent or empty gives
    // FF000000.
    CMColor32 RGBColor() const;

  private:
    double Coordinate(const char* key) const;
    std::string Text(const char* key) const;

    JSONNode mJS;
    std::string mID;
};

}  // namespace i1io
