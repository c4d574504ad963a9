// Spot and scan measurements turned into spectral sets and handed over as JSON.

#include <gtest/gtest.h>

#include "model/SpectralSet.h"
#include "runtime/Text.h"
#include "tests/exact/FakeDevice.h"

namespace {

using Messages = std::vector<std::string>;

// Gives a null curve as an empty vector, so a mode the measurement left unfilled can be compared
// against an expected list like any other.
std::vector<double> Values(const std::shared_ptr<CMSpectral>& curve) {
    return curve ? curve->GetCoordinates() : std::vector<double>{};
}

// Percent values are divided by 100 (50 becomes 0.5, 12.5 elsewhere becomes 0.125). Of the two
// "M2" sets the second, {60, 70}, overwrites {30, 40}; " M3" keeps its blank and so matches no
// member.
TEST_F(DeviceTest, SpotTakesTheExpectedSetsInPercentAndFilesTheLaterOfTwoNames) {
    device->setNames = {"M0", "M1", "M2", " M3", "M2"};
    device->spotPercent = {{50, 25}, {10, 20}, {30, 40}, {1, 2}, {60, 70}};
    auto set = device->getMeasurement(false);
    EXPECT_EQ(Values(set->M0), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(set->M1, nullptr);                                  // not expected by default
    EXPECT_EQ(Values(set->M2), (std::vector<double>{0.6, 0.7}));  // the later "M2"
    EXPECT_EQ(set->M3, nullptr);                                  // spot names are not trimmed
    EXPECT_EQ(set->M0->Special, "");
    EXPECT_TRUE(device->messages.empty());
}

// The empty list lets every set in. The argument true marks the curve "Paper". "M9" and " M0" each
// give one log line, and the line does not name the mode.
TEST_F(DeviceTest, SpotWithAnEmptyListTakesEverySetAndLogsUnknownModes) {
    device->ExpectedMeasurements({});
    device->setNames = {"M1", "M9", " M0"};
    device->spotPercent = {{100}, {5}, {7}};
    auto set = device->getMeasurement(true);
    EXPECT_EQ(Values(set->M1), std::vector<double>{1.0});
    EXPECT_EQ(set->M1->Special, "Paper");
    EXPECT_EQ(set->M0, nullptr);
    EXPECT_EQ(device->messages,
              (Messages{"Log Unexpected measurement mode ", "Log Unexpected measurement mode "}));
}

// Samples are present but nothing is read while disconnected, so every member stays null.
TEST_F(DeviceTest, SpotWithoutAnInstrumentGivesAnEmptySet) {
    device->connected = false;
    device->spotPercent = {{1}, {2}, {3}, {4}};
    auto set = device->getMeasurement(false);
    EXPECT_FALSE(set->M0 || set->M1 || set->M2 || set->M3);
}

// One compact JSON object keyed by mode is sent, then the instrument gets a single clear command.
TEST_F(DeviceTest, SpotDataIsSentAsCompactJsonAndTheSamplesAreCleared) {
    device->setNames = {"M0"};
    device->spotPercent = {{50, 12.5}};
    device->SendSpectralToMain(device->getMeasurement(false));
    EXPECT_EQ(
        device->messages,
        Messages{"SpotData {\"M0\":{\"MeasurementMode\":\"M0\",\"Special\":\"\",\"ColorSpace\":\"Spectral\","
                 "\"ChannelCount\":2,\"Coordinates\":[0.5,0.125]}}"});
    EXPECT_EQ(device->commands, Messages{"Sample Clear All"});
}

// A measurement without a curve is no spot: it fails with a line that says why, and it is
// cleared as a spot handed over is, unless the instrument has gone.
TEST_F(DeviceTest, ASpotWithoutACurveFailsSayingWhy) {
    struct Case {
        Messages expected;  // the expected measurement list
        bool connected;
        Messages sent;
    };
    // Both names the instrument has are read from {50} and {60}; each case changes only the
    // expected list and the connection.
    const Case cases[] = {
        {{"M9", "M0"}, true, {}},  // M0 is read: a spot
        {{"M9"}, true, {"Log Spot not handed over: the instrument has no spectral set M9"}},
        {{"M8", "M9"}, true, {"Log Spot not handed over: the instrument has no spectral set M8;M9"}},
        // The instrument has the set, but no member of a measurement takes its curve.
        {{"X1"}, true, {"Log Unexpected measurement mode ", "Log Spot not handed over: no curve was read"}},
        {{"M0"}, false, {"Log Spot not handed over: the instrument is not connected"}},
    };
    device->setNames = {"M0", "X1"};
    device->spotPercent = {{50}, {60}};
    for (const Case& c : cases) {
        // The joined expected list tells the cases apart in a failure.
        SCOPED_TRACE(rt::Join(c.expected, ";"));
        device->ExpectedMeasurements(c.expected);
        // Both connection flags take the case's value, so the device sees it through either one.
        device->connected = device->mDeviceConnected = c.connected;
        device->messages.clear();
        device->commands.clear();
        device->SendSpectralToMain(device->getMeasurement(false));
        // An empty `sent` stands for success: exactly one SpotData message that starts with M0.
        if (c.sent.empty()) {
            ASSERT_EQ(device->messages.size(), 1u);
            EXPECT_TRUE(device->messages[0].starts_with("SpotData {\"M0\":")) << device->messages[0];
        } else {
            EXPECT_EQ(device->messages, c.sent);
        }
        // Clearing follows connection, not success. The failed spots of the connected cases are
        // cleared too.
        EXPECT_EQ(device->commands, c.connected ? Messages{"Sample Clear All"} : Messages{});
    }
}

// A patch without a curve fails the whole scan: handing the others over would put them in its
// place.
TEST_F(DeviceTest, AScanWithAPatchWithoutACurveFailsWhole) {
    struct Case {
        Messages names;                               // the instrument's spectral sets
        Messages expected;                            // the expected measurement list
        std::vector<std::vector<std::string>> texts;  // [patch][set]
        Messages sent;
    };
    // In the second case, " " in patch 2 cannot be split, so only patches 1 and 3 hold curves and
    // the whole scan is refused. In the third case the missing M9 is reported only after both
    // split failures.
    const Case cases[] = {
        {{"M0"},
         {"M9"},
         {{"10"}, {"20"}},
         {"Log Scan not handed over: the instrument has no spectral set M9"}},
        {{"M0"},
         {"M0"},
         {{"10"}, {" "}, {"30"}},
         {"Log Could not split data  ", "Log Scan not handed over: patch 2 of 3 holds no curve"}},
        {{"M0"},
         {"M0", "M9"},
         {{""}, {""}},
         {"Log Could not split data ", "Log Could not split data ",
          "Log Scan not handed over: the instrument has no spectral set M9"}},
        // A scan trims the names: the instrument has the set.
        {{" M0 "},
         {"M0"},
         {{""}, {""}},
         {"Log Could not split data ", "Log Could not split data ",
          "Log Scan not handed over: patch 1 of 2 holds no curve"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.back());
        device->setNames = c.names;
        device->ExpectedMeasurements(c.expected);
        device->scanTexts = c.texts;
        device->messages.clear();
        // GetScans takes the index of the last patch, so three texts give 2.
        const auto scans = device->GetScans(static_cast<int64_t>(c.texts.size()) - 1, false);
        // This relies on GetScans ending with its count line, which SendSpectralToMain never
        // sends.
        device->messages.pop_back();  // "Log Got <n> Spectral sets"
        device->SendSpectralToMain(scans);
        EXPECT_EQ(device->messages, c.sent);
    }
}

// " M0 " and "M2\t" are trimmed to their modes. " 50 25 " gives 0.5 and 0.25. In "20  40" the
// double blank leaves an empty middle piece that becomes 0.0. " \r\n" fails to split. M1 is not
// expected by default.
TEST_F(DeviceTest, ScanTrimsNamesSplitsAtSingleBlanksAndFetchesEverySet) {
    device->setNames = {" M0 ", "M1", "M2\t", "M3"};
    device->scanTexts = {{" 50 25 ", "10", "20  40", " \r\n"}};
    auto set = device->GetScan(0, true);
    EXPECT_EQ(Values(set->M0), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(set->M0->MeasurementMode, "M0");
    EXPECT_EQ(set->M0->Special, "Paper");
    EXPECT_EQ(set->M1, nullptr);
    EXPECT_EQ(Values(set->M2), (std::vector<double>{0.2, 0.0, 0.4}));  // the empty piece is a value
    EXPECT_EQ(set->M3, nullptr);
    EXPECT_EQ(device->messages, Messages{"Log Could not split data  \r\n"});
    // All four sets are fetched for patch 0, even the unexpected M1 and the one whose text fails.
    EXPECT_EQ(device->actions,
              (Messages{"ScanGetData 0 0", "ScanGetData 0 1", "ScanGetData 0 2", "ScanGetData 0 3"}));
}

// The second "M1" text, "3", wins and gives 0.03. Unlike a spot, the unknown name is logged with
// the name itself.
TEST_F(DeviceTest, ScanWithAnEmptyListTakesEverySetLikeASpot) {
    device->ExpectedMeasurements({});
    device->setNames = {"M1", "X1", "M1"};
    device->scanTexts = {{"1", "2", "3"}};
    auto set = device->GetScan(0, false);
    EXPECT_EQ(Values(set->M1), std::vector<double>{0.03});
    EXPECT_EQ(device->messages, Messages{"Log Unknown Spectral Set Name: X1"});
}

// Two patches give a JSON array in patch order: 10 becomes 0.1 and 20 becomes 0.2.
TEST_F(DeviceTest, ScanDataCarriesOneSetPerPatchInOrder) {
    device->setNames = {"M0"};
    device->scanTexts = {{"10"}, {"20"}};
    device->SendSpectralToMain(device->GetScans(1, false));
    const std::string patch =
        "{\"M0\":{\"MeasurementMode\":\"M0\",\"Special\":\"\",\"ColorSpace\":\"Spectral\","
        "\"ChannelCount\":1,\"Coordinates\":[";
    EXPECT_EQ(device->messages,
              (Messages{"Log Got 2 Spectral sets", "ScanData [" + patch + "0.1]}}," + patch + "0.2]}}]"}));
    EXPECT_TRUE(device->commands.empty());  // a scan leaves the samples alone
}

// Names are joined with ";" untrimmed, so " M0" adds a second blank after the prefix. An empty
// list gives the bare prefix and a count of 0.
TEST_F(DeviceTest, SpectralSetNamesAreReportedAsTheLibraryGivesThem) {
    device->setNames = {" M0", "M1"};
    device->GetSpectralSetNames();
    device->setNames = {};
    device->GetSpectralSetNames();
    EXPECT_EQ(device->messages, (Messages{"GotSpectralSetNames  M0;M1", "SpectralSetCount 2",
                                          "GotSpectralSetNames ", "SpectralSetCount 0"}));
    // The second, empty report leaves the stored list empty.
    EXPECT_TRUE(device->SpectralSetNames().empty());
}

}  // namespace
