// Spot and scan measurements turned into spectral sets and handed over as JSON.

#include <gtest/gtest.h>

#include "model/SpectralSet.h"
#include "tests/exact/FakeDevice.h"

namespace {

using Messages = std::vector<std::string>;

std::vector<double> Values(const std::shared_ptr<CMSpectral>& curve) {
    return curve ? curve->GetCoordinates() : std::vector<double>{};
}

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

TEST_F(DeviceTest, SpotWithoutAnInstrumentGivesAnEmptySet) {
    device->connected = false;
    device->spotPercent = {{1}, {2}, {3}, {4}};
    auto set = device->getMeasurement(false);
    EXPECT_FALSE(set->M0 || set->M1 || set->M2 || set->M3);
}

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
    EXPECT_EQ(device->actions,
              (Messages{"ScanGetData 0 0", "ScanGetData 0 1", "ScanGetData 0 2", "ScanGetData 0 3"}));
}

TEST_F(DeviceTest, ScanWithAnEmptyListTakesEverySetLikeASpot) {
    device->ExpectedMeasurements({});
    device->setNames = {"M1", "X1", "M1"};
    device->scanTexts = {{"1", "2", "3"}};
    auto set = device->GetScan(0, false);
    EXPECT_EQ(Values(set->M1), std::vector<double>{0.03});
    EXPECT_EQ(device->messages, Messages{"Log Unknown Spectral Set Name: X1"});
}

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

TEST_F(DeviceTest, SpectralSetNamesAreReportedAsTheLibraryGivesThem) {
    device->setNames = {" M0", "M1"};
    device->GetSpectralSetNames();
    device->setNames = {};
    device->GetSpectralSetNames();
    EXPECT_EQ(device->messages, (Messages{"GotSpectralSetNames  M0;M1", "SpectralSetCount 2",
                                          "GotSpectralSetNames ", "SpectralSetCount 0"}));
    EXPECT_TRUE(device->SpectralSetNames().empty());
}

}  // namespace
