// A scenario the simulator cannot follow stops the process with the reason, never running as the
// default instrument instead.

#include "SimulatorFixture.h"

namespace {

using Scenarios = SimulatorTest;

// `Start` only writes each scenario. `RegisterTableExtensions` is the call that must end the
// process with a message matching the regular expression, so brackets in the expected text are
// escaped. The threadsafe style runs each death test in a freshly started child process.
TEST_F(Scenarios, MistakesStopTheProcessNamingThePlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* scenario;
        const char* message;
    } cases[] = {
        {R"({"devics": []})", "scenario: unknown member \"devics\""},
        {R"({"failures": [{"function": "I1_Calibrat"}]})", "failures\\[0\\].function: must name one of"},
        {R"({"failures": [{"function": "I1_Calibrate", "key": "X"}]})", "applies to option functions only"},
        {R"({"events": [{"code": 1, "device": 1}]})", "events\\[0\\].device: no such device"},
        {R"({"devices": [{"rows": [{"row": 0, "attempts": []}]}]})", "devices\\[0\\].rows\\[0\\].attempts"},
        {R"({"delays": {"moveMs": -1}})", "delays.moveMs: out of range"},
        {"{", "scenario: "},
    };
    for (const auto& c : cases) {
        Start(c.scenario);
        EXPECT_DEATH(api().RegisterTableExtensions(), c.message) << c.scenario;
    }
}

TEST_F(Scenarios, AMissingScenarioFileStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Start("{}");
    // Points the scenario variable, after `Start` has set it, at a file that the test folder never
    // holds.
    setenv("SENVOLA_SIM_SCENARIO", (folder_ / "absent.json").c_str(), 1);
    EXPECT_DEATH(api().RegisterTableExtensions(), "cannot read the scenario");
}

}  // namespace
