// Device events reported from the library's own thread.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SimulatorFixture.h"

namespace {

using Events = SimulatorTest;

// The event thread and the test share this record under the mutex. It holds each event code and
// the id of the thread that delivered it.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<uint32_t> codes;
    std::vector<std::thread::id> threads;

    // Returns false after five seconds without n events, so an ASSERT fails instead of the test
    // hanging.
    bool WaitFor(size_t n) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return codes.size() >= n; });
    }
};

// The context is the Received passed at registration. Notifying under the lock wakes WaitFor once
// the new code is counted.
void OnEvent(I1_DeviceHandle, uint32_t event, void* context) {
    auto& received = *static_cast<Received*>(context);
    std::lock_guard lock(received.mutex);
    received.codes.push_back(event);
    received.threads.push_back(std::this_thread::get_id());
    received.arrived.notify_all();
}

// Events without afterCall fire after the handler is registered, in list order, and delayMs holds
// one back. An afterCall event fires after the named call. "call": 2 picks the second GetPosition,
// and "status": 0 changes the connection status.
TEST_F(Events, EventsComeFromALibraryThreadInOrder) {
    Start(R"({"events": [
        {"code": 4113}, {"code": 17}, {"code": 3, "delayMs": 20},
        {"code": 1, "afterCall": "I1_OpenDevice"},
        {"code": 4114, "status": 0, "afterCall": "I1_GetPosition", "call": 2}]})");
    Received received;
    ASSERT_EQ(api().RegisterDeviceEventHandler(OnEvent, &received), 0u);
    ASSERT_TRUE(received.WaitFor(3));
    I1_DeviceHandle device = OpenFirstDevice();
    ASSERT_TRUE(received.WaitFor(4));
    I1_Point at{};
    ASSERT_EQ(api().GetPosition(device, &at), 0u);
    // The status is still 15 after the first GetPosition. This shows the event waits for the
    // second call.
    EXPECT_EQ(api().GetConnectionStatus(device), 15);
    ASSERT_EQ(api().GetPosition(device, &at), 0u);
    ASSERT_TRUE(received.WaitFor(5));
    EXPECT_EQ(api().GetConnectionStatus(device), 0) << "the departed table reports its new status";

    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.codes, (std::vector<uint32_t>{4113, 17, 3, 1, 4114}));
    // Every event must arrive on a thread other than the test's.
    for (auto id : received.threads) EXPECT_NE(id, std::this_thread::get_id());
    auto journal = Journal();
    EXPECT_EQ(journal.front(), "I1_RegisterDeviceEventHandler handler=set context=set -> 0");
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Event device=0 status=0 code=4114"), journal.end());
}

TEST_F(Events, EventsWaitForAHandlerAndAreDroppedWithoutOne) {
    Start(R"({"events": [{"code": 2, "delayMs": 30}]})");
    Received received;
    ASSERT_EQ(api().RegisterDeviceEventHandler(OnEvent, &received), 0u);
    // Registering a null handler removes the first one before the 30 ms delay ends. The event is
    // then journaled as dropped and never delivered.
    ASSERT_EQ(api().RegisterDeviceEventHandler(nullptr, nullptr), 0u);
    ASSERT_TRUE(WaitForJournalLine("Event device=0 code=2 -> dropped"));
    EXPECT_EQ(Journal().back(), "Event device=0 code=2 -> dropped");
    std::lock_guard lock(received.mutex);
    EXPECT_TRUE(received.codes.empty());
}

TEST_F(Events, DevicesArriveAndLeave) {
    // The device starts absent. "present" on an event makes it arrive or leave.
    Start(R"({"devices": [{"present": false}], "events": [
        {"code": 17, "present": true, "afterCall": "I1_GetDevices"},
        {"code": 18, "present": false, "afterCall": "I1_OpenDevice"}]})");
    Received received;
    ASSERT_EQ(api().RegisterDeviceEventHandler(OnEvent, &received), 0u);
    I1_DeviceHandle* handles = nullptr;
    // The count starts at 5, so reading 0 proves GetDevices overwrote it.
    uint32_t count = 5;
    ASSERT_EQ(api().GetDevices(&handles, &count), 0u);
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(received.WaitFor(1));
    ASSERT_EQ(api().GetDevices(&handles, &count), 0u);
    ASSERT_EQ(count, 1u);
    I1_DeviceHandle device = handles[0];
    EXPECT_EQ(api().GetConnectionStatus(device), 5);
    ASSERT_EQ(api().OpenDevice(device), 0u);
    ASSERT_TRUE(received.WaitFor(2));
    ASSERT_EQ(api().GetDevices(&handles, &count), 0u);
    EXPECT_EQ(count, 0u);
    // Once the device has left, its handle reads status 0. Opening it returns 14. Calibrate
    // returns 2, since the open failed.
    EXPECT_EQ(api().GetConnectionStatus(device), 0);
    EXPECT_EQ(api().OpenDevice(device), 14u);
    EXPECT_EQ(LastError(), "14 Device is not connected");
    EXPECT_EQ(api().Calibrate(device), 2u);
    auto journal = Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Event device=0 present=false code=18"),
              journal.end());
}

}  // namespace
