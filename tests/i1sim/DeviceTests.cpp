// Devices, connection, options, failure injection and the journal.

#include <cstring>
#include <functional>

#include "SimulatorFixture.h"

namespace {

using Devices = SimulatorTest;

TEST_F(Devices, DefaultInstrumentStandsOnATableAndJournalsEveryCall) {
    Start();
    I1_DeviceHandle* handles = nullptr;
    uint32_t count = 0;
    // GetDevices fills a handle array and a count. The default scenario gives exactly one
    // instrument, journaled as device=0.
    ASSERT_EQ(api().GetDevices(&handles, &count), 0u);
    ASSERT_EQ(count, 1u);
    I1_DeviceHandle device = handles[0];
    // In the default scenario the status reads 5 while the device is closed and 15 once it is
    // open. The scenario test below shows a device without a table reading other values.
    EXPECT_EQ(api().GetConnectionStatus(device), 5);
    EXPECT_EQ(api().OpenDevice(device), 0u);
    EXPECT_EQ(api().GetConnectionStatus(device), 15);
    // Option reads a text in two steps, as the journal shows. The first call passes a null buffer
    // and learns the size 8, which is "1234567" plus its NUL. The second call passes a buffer of
    // that size.
    EXPECT_EQ(Option(device, "SerialNumber"), "1234567");
    EXPECT_EQ(api().RegisterTableExtensions(), 0u);
    EXPECT_EQ(api().SetPosition(device, I1_Point{110.2f, 120.0f}), 0u);
    I1_Point at{};
    EXPECT_EQ(api().GetPosition(device, &at), 0u);
    // Comparing the bytes, not the values within a tolerance, requires 110.2f to come back bit for
    // bit as it was set.
    EXPECT_EQ(std::memcmp(&at, &(const I1_Point&)I1_Point{110.2f, 120.0f}, sizeof at), 0);

    // The journal prints floats in their shortest form, so 120.0f appears as 120.
    EXPECT_EQ(Journal(), (std::vector<std::string>{
                             "I1_GetDevices -> 0 count=1",
                             "I1_GetConnectionStatus device=0 -> 5",
                             "I1_OpenDevice device=0 -> 0",
                             "I1_GetConnectionStatus device=0 -> 15",
                             "I1_GetOption device=0 key=\"SerialNumber\" buffer=null -> 0 size=8",
                             "I1_GetOption device=0 key=\"SerialNumber\" buffer=8 -> 0 text=\"1234567\"",
                             "I1_RegisterTableExtensions -> 0",
                             "I1_SetPosition device=0 point=110.2,120 -> 0",
                             "I1_GetPosition device=0 -> 0 point=110.2,120",
                         }));
}

TEST_F(Devices, BothLibrariesShareOneInstrument) {
    Start();
    I1_DeviceHandle device = OpenFirstDevice();
    // A table refusal is read back through the instrument library's last error.
    EXPECT_EQ(api().SetPosition(device, I1_Point{-1000, -1000}), 10u);
    EXPECT_EQ(LastError(), "10 Position -1000,-1000 is outside the table");
    // Closing through the instrument library takes the table with it.
    EXPECT_EQ(api().CloseDevice(device), 0u);
    I1_Point at{};
    // Code 2 shows that the table call sees the device closed by the instrument library.
    EXPECT_EQ(api().GetPosition(device, &at), 2u);
    EXPECT_EQ(LastError(), "2 Device is not open");
}

// The cases fix the order of the checks. Without registered extensions the result is 8, even
// though the default scenario has a table. With extensions but no table it is 9. Only with both
// does it succeed, leaving "0 No error".
TEST_F(Devices, TableCallsNeedExtensionsAndATable) {
    struct Case {
        const char* scenario;
        bool registerExtensions;
        uint32_t expected;
        const char* error;
    } cases[] = {
        {"", false, 8, "8 Table extensions are not registered"},
        {R"({"devices": [{"table": false}]})", true, 9, "9 No table attached"},
        {"", true, 0, "0 No error"},
    };
    for (const auto& c : cases) {
        // Each case starts from its own scenario string. An empty string gives the same default
        // instrument, with its table, as Start().
        Start(c.scenario);
        if (c.registerExtensions) {
            ASSERT_EQ(api().RegisterTableExtensions(), 0u);
        }
        I1_DeviceHandle device = FirstDevice();
        ASSERT_EQ(api().OpenDevice(device), 0u);
        EXPECT_EQ(api().MoveToHomePosition(device), c.expected) << c.scenario;
        EXPECT_EQ(LastError(), c.error) << c.scenario;
    }
}

// The first device has no table and its own serial number. The second keeps its table but sets its
// closed and open statuses to 7 and 8.
TEST_F(Devices, ConnectionStatusFollowsTheScenario) {
    Start(R"({"devices": [{"table": false, "options": {"SerialNumber": "P-1"}},
                          {"status": {"closed": 7, "open": 8}}]})");
    I1_DeviceHandle* handles = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(api().GetDevices(&handles, &count), 0u);
    ASSERT_EQ(count, 2u);
    // Without a table, the default statuses become 1 when closed and 3 when open, instead of 5 and
    // 15.
    EXPECT_EQ(api().GetConnectionStatus(handles[0]), 1);
    EXPECT_EQ(api().GetConnectionStatus(handles[1]), 7);
    ASSERT_EQ(api().OpenDevice(handles[0]), 0u);
    ASSERT_EQ(api().OpenDevice(handles[1]), 0u);
    EXPECT_EQ(api().GetConnectionStatus(handles[0]), 3);
    EXPECT_EQ(api().GetConnectionStatus(handles[1]), 8);
    EXPECT_EQ(Option(handles[0], "SerialNumber"), "P-1");
    // On a device without a table, the table's serial number option fails. Option then gives
    // "<failed>".
    EXPECT_EQ(Option(handles[0], "I1T_SerialNumber"), "<failed>");
    int dummy = 0;
    // A pointer that GetDevices never returned is refused: status 0 and error 1.
    EXPECT_EQ(api().GetConnectionStatus(&dummy), 0);
    EXPECT_EQ(LastError(), "1 Invalid device handle");
}

// "call" counts only the calls that match the function and any key and value given. In the
// ResultIndexKey case, calls M2, M1, M2, M2 are matches 1, none, 2 and 3. So calls 1 and 4 fail:
// 100, 0, 0, 100. Without "call", every match fails, as in the SetPosition case. "result" sets the
// return value of a matching call. For the status call it leaves the last error at "0 No error".
TEST_F(Devices, InjectedFailuresHitTheScriptedCalls) {
    using Calls = std::function<std::vector<int64_t>(const I1Api&, I1_DeviceHandle)>;
    struct Case {
        const char* failure;
        Calls calls;
        std::vector<int64_t> results;
        const char* lastError;
    } cases[] = {
        {R"({"function": "I1_Calibrate", "call": 2, "error": 77, "text": "Lamp failure"})",
         [](const I1Api& a, I1_DeviceHandle d) -> std::vector<int64_t> {
             // The calls run inside a braced list, so they happen left to right. Their order
             // decides which call number each one is.
             return {a.Calibrate(d), a.Calibrate(d), a.Calibrate(d)};
         },
         {0, 77, 0},
         "77 Lamp failure"},
        {R"({"function": "I1_SetOption", "key": "ResultIndexKey", "value": "M2", "call": [1, 3]})",
         [](const I1Api& a, I1_DeviceHandle d) -> std::vector<int64_t> {
             return {a.SetOption(d, "ResultIndexKey", "M2"), a.SetOption(d, "ResultIndexKey", "M1"),
                     a.SetOption(d, "ResultIndexKey", "M2"), a.SetOption(d, "ResultIndexKey", "M2")};
         },
         {100, 0, 0, 100},
         "100 Simulated failure of I1_SetOption"},
        {R"({"function": "I1_SetPosition", "result": 5})",
         [](const I1Api& a, I1_DeviceHandle d) -> std::vector<int64_t> {
             return {a.SetPosition(d, {1, 1}), a.SetPosition(d, {2, 2})};
         },
         {5, 5},
         "5 Simulated failure of I1_SetPosition"},
        {R"({"function": "I1_GetConnectionStatus", "call": 2, "result": 0})",
         [](const I1Api& a, I1_DeviceHandle d) -> std::vector<int64_t> {
             return {a.GetConnectionStatus(d), a.GetConnectionStatus(d), a.GetConnectionStatus(d)};
         },
         {15, 0, 15},
         "0 No error"},
        {R"({"function": "I1_GetButtonStatus", "call": 1, "result": 1000})",
         [](const I1Api& a, I1_DeviceHandle d) -> std::vector<int64_t> {
             return {a.GetButtonStatus(d), a.GetButtonStatus(d)};
         },
         {1000, 1001},
         "0 No error"},
    };
    for (const auto& c : cases) {
        // Each case's single failure is wrapped into the scenario's failures array.
        Start(std::string(R"({"failures": [)") + c.failure + "]}");
        I1_DeviceHandle device = OpenFirstDevice();
        EXPECT_EQ(c.calls(api(), device), c.results) << c.failure;
        EXPECT_EQ(LastError(), c.lastError) << c.failure;
    }
}

// The failure hits only the LastErrorText key. The code from the refused SetOption, 3, stays
// readable through LastError.
TEST_F(Devices, AnInjectedFailureOfTheErrorTextLeavesTheCodeReadable) {
    Start(R"({"failures": [{"function": "I1_GetGlobalOption", "key": "LastErrorText"}]})");
    I1_DeviceHandle device = OpenFirstDevice();
    EXPECT_EQ(api().SetOption(device, "Nonexistent", "1"), 3u);
    EXPECT_EQ(GlobalOption("LastError"), "3");
    EXPECT_EQ(GlobalOption("LastErrorText"), "<failed>");
}

// A null buffer asks for the size. A buffer that is too small returns 6, reports the needed size
// and is left untouched. A null size pointer returns 7.
TEST_F(Devices, TextsAreReadBySizeThenBuffer) {
    Start();
    uint32_t size = 0;
    ASSERT_EQ(api().GetGlobalOption("SDKVersion", nullptr, &size), 0u);
    EXPECT_EQ(size, 6u);  // "4.2.6" and its NUL
    char small[5] = "xxxx";
    size = sizeof small;
    EXPECT_EQ(api().GetGlobalOption("SDKVersion", small, &size), 6u);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(small, "xxxx");
    char exact[6];
    size = sizeof exact;
    ASSERT_EQ(api().GetGlobalOption("SDKVersion", exact, &size), 0u);
    EXPECT_STREQ(exact, "4.2.6");
    EXPECT_EQ(api().GetGlobalOption("SDKVersion", nullptr, nullptr), 7u);
    // The table library's version is read under the I1T_ prefixed key.
    EXPECT_EQ(GlobalOption("I1T_SDKVersion"), "1.4.1");
    EXPECT_EQ(GlobalOption("NoSuchOption"), "<failed>");
    EXPECT_EQ(LastError(), "3 Unknown option NoSuchOption");
}

// Every case starts fresh and reads its key back after the write. Rejected values return 4 and
// leave the default in place. Read-only options return 5. An unknown key returns 3 and cannot be
// read. Here "I1T MoveSpeed", spelled with a space, is accepted, while "I1T_MoveSpeed" is unknown.
TEST_F(Devices, OptionWritesAreCheckedAgainstTheInstrument) {
    struct Case {
        const char* key;
        const char* value;
        uint32_t result;
        const char* readBack;
    } cases[] = {
        {"I1T MoveSpeed", "3", 0, "3"},
        {"I1T_MoveSpeed", "3", 3, "<failed>"},
        {"I1T_ScanChartGapSize", "2.5", 0, "2.5"},
        {"I1T_ScanChartGapSize", "wide", 4, "2"},
        {"I1T_HoldPosition", "1", 0, "1"},
        {"I1T_HoldPosition", "True", 4, "0"},
        {"MeasurementMode", "DualReflectanceScan", 0, "DualReflectanceScan"},
        {"MeasurementMode", "EmissionSpot", 4, "ReflectanceSpot"},
        {"ResultIndexKey", "M3", 4, "M0"},
        {"IndicatorLedKey", "IndicatorLedWait4Scan", 0, "IndicatorLedWait4Scan"},
        {"IndicatorLedKey", "Blink", 4, "IndicatorLedOff"},
        {"SerialNumber", "42", 5, "1234567"},
        {"TimeUntilCalibrationExpire", "9999", 5, "0"},
    };
    for (const auto& c : cases) {
        Start();
        I1_DeviceHandle device = OpenFirstDevice();
        EXPECT_EQ(api().SetOption(device, c.key, c.value), c.result) << c.key << " " << c.value;
        EXPECT_EQ(Option(device, c.key), c.readBack) << c.key << " " << c.value;
    }
}

// Only "All" is accepted as a Reset value; "Some" returns 4. The reset also clears the error 3
// left by the unknown key. It closes the device, so status is 5 and CloseDevice returns 2. After
// reopening, the option holds the scenario's "1" again, not the "0" written before.
TEST_F(Devices, ResetClosesDevicesAndRestoresTheirOptions) {
    Start(R"({"devices": [{"options": {"I1T_HoldPosition": "1"}}]})");
    I1_DeviceHandle device = OpenFirstDevice();
    ASSERT_EQ(api().SetOption(device, "I1T_HoldPosition", "0"), 0u);
    ASSERT_EQ(api().SetOption(device, "Unknown", "0"), 3u);
    EXPECT_EQ(api().SetGlobalOption("Reset", "Some"), 4u);
    ASSERT_EQ(api().SetGlobalOption("Reset", "All"), 0u);
    EXPECT_EQ(LastError(), "0 No error");
    EXPECT_EQ(api().GetConnectionStatus(device), 5);
    EXPECT_EQ(api().CloseDevice(device), 2u);
    ASSERT_EQ(api().OpenDevice(device), 0u);
    EXPECT_EQ(Option(device, "I1T_HoldPosition"), "1");
}

}  // namespace
