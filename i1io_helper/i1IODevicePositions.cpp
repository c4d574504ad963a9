// Table points and the table head: set, read, home, bump, forget the chart corners, and the
// indicator that accepts a position.

#include <cmath>
#include <string>

#include "i1io_helper/I1Library.h"
#include "i1io_helper/i1IODevice.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

constexpr double kInvalidBelow = -990.0;

constexpr float kInvalidCoordinate = -1000.0f;

// A coordinate rounded to the table's 32-bit float. One beyond the float range has no place on
// the table: it becomes the invalid coordinate, as a missing one does, so the point counts as
// invalid and the table refuses to move there, instead of the head going to some other place.
float TableCoordinate(double value) {
    const auto rounded = static_cast<float>(value);
    return std::isfinite(rounded) ? rounded : kInvalidCoordinate;
}

}  // namespace

i1IODevice::PointXY i1IODevice::invalidPoint() { return PointXY{kInvalidCoordinate, kInvalidCoordinate}; }

bool i1IODevice::invalidPoint(PointXY point) {
    return static_cast<double>(point.X) < kInvalidBelow || static_cast<double>(point.Y) < kInvalidBelow;
}

i1IODevice::PointXY i1IODevice::MakePointXY(double x, double y) {
    return PointXY{TableCoordinate(x), TableCoordinate(y)};
}

bool i1IODevice::SetPosition(PointXY point) {
    const DeviceHandle device = ResolveHandle(nullptr);
    const bool ok = CheckError(I1_IO(I1_SetPosition)(device, ToLibraryPoint(point)));
    if (ok) SetOption(nullptr, "IndicatorLedKey", "IndicatorLedIOPositionAccept");
    return ok;
}

bool i1IODevice::ReadPosition(DeviceHandle handle, PointXY& point) {
    const DeviceHandle device = ResolveHandle(handle);
    I1_Point read{0.0f, 0.0f};
    const bool ok = CheckError(I1_IO(I1_GetPosition)(device, &read));
    point = ok ? PointXY{read.x, read.y} : PointXY{0.0f, 0.0f};
    return ok;
}

i1IODevice::PointXY i1IODevice::GetPosition(DeviceHandle handle) {
    PointXY point;
    ReadPosition(handle, point);
    return point;
}

bool i1IODevice::MoveToHomePosition(DeviceHandle handle) {
    return CheckError(I1_IO(I1_MoveToHomePosition)(ResolveHandle(handle)));
}

void i1IODevice::clearPositions(bool announce) {
    if (announce) WriteToSocket({"ClearPositions"});
    WritetoLog("Helper app Clearing Positions");
    topLeftPoint(invalidPoint());
    bottomLeftPoint(invalidPoint());
    bottomRightPoint(invalidPoint());
}

void i1IODevice::Bump(int64_t direction) {
    PointXY point;
    const bool read = ReadPosition(nullptr, point);
    const auto step = [](float coordinate, double by) {
        return static_cast<float>(static_cast<double>(coordinate) + by);
    };
    switch (direction) {
        case 0:
            point.Y = step(point.Y, -1.0);
            break;
        case 1:
            point.Y = step(point.Y, 1.0);
            break;
        case 2:
            point.X = step(point.X, 1.0);
            break;
        case 3:
            point.X = step(point.X, -1.0);
            break;
        default:
            break;  // the head stays where it was read
    }
    // A position that could not be read is no place to move from.
    if (read) SetPosition(point);
    HoldPosition(nullptr, false);
}

void i1IODevice::SendPosition(PointXY point) {
    WriteToSocket({"GetPosition", rt::FloatToText(point.X), rt::FloatToText(point.Y)});
}

void i1IODevice::FlashAccept() {
    if (isConnected()) SetOption(nullptr, "IndicatorLedKey", "IndicatorLedIOPositionAccept");
}

}  // namespace i1io
