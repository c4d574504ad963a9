// Measurement retrieval: the library's spot data and scan texts become spectral sets, which go
// to the main application as JSON.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "exact_helper/XRiteDevice.h"
#include "model/JSONForms.h"
#include "model/SpectralSet.h"
#include "runtime/Errors.h"
#include "runtime/Pieces.h"
#include "runtime/Text.h"

namespace exact {

namespace {

// The instrument delivers reflectance in percent; the data model holds fractions of 1.
constexpr double kPercent = 100.0;

bool Contains(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& entry : names) {
        if (rt::TextEquals(entry, name)) return true;
    }
    return false;
}

// Files the curve under the member its name gives; false, and nothing filed, for other names.
// A later curve of the same name replaces the earlier one.
bool File(SpectralSet& set, const std::shared_ptr<CMSpectral>& curve, std::string_view name) {
    std::shared_ptr<CMSpectral>* members[] = {&set.M0, &set.M1, &set.M2, &set.M3};
    static constexpr std::string_view kNames[] = {"M0", "M1", "M2", "M3"};
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (rt::TextEquals(name, kNames[i])) {
            *members[i] = curve;
            return true;
        }
    }
    return false;
}

bool HoldsACurve(const std::shared_ptr<SpectralSet>& set) { return set && set->getRepresentativeData(); }

// The expected names that none of the instrument's spectral sets bears: compared as they are, as
// a spot measurement compares them, or trimmed, as a scan does.
std::vector<std::string> LackedSetNames(XRiteDevice& device, bool trimmed) {
    std::vector<std::string> names;
    for (int64_t index = 0; index < device.SpectralSetCount(); ++index) {
        const std::string name = device.GetSpectralSetName(index);
        names.push_back(trimmed ? rt::Trim(name) : name);
    }
    std::vector<std::string> lacked;
    for (const auto& expected : device.ExpectedMeasurements()) {
        if (!Contains(names, expected)) lacked.push_back(expected);
    }
    return lacked;
}

std::string NoSetText(const std::vector<std::string>& lacked) {
    return "the instrument has no spectral set " + rt::Join(lacked, ";");
}

}  // namespace

std::shared_ptr<CMSpectral> XRiteDevice::GetReflectance(int64_t set) {
    if (!Connected(false)) return nullptr;
    const int64_t count = WavelengthCount();
    std::vector<double> values;
    for (int64_t index = 0; index < count; ++index) values.push_back(GetSpectralData(set, index) / kPercent);
    return std::make_shared<CMSpectral>(values, GetSpectralSetName(set), "");
}

std::shared_ptr<SpectralSet> XRiteDevice::getMeasurement(bool paper) {
    auto measurement = std::make_shared<SpectralSet>();
    for (int64_t index = 0; index < SpectralSetCount(); ++index) {
        const auto& expected = ExpectedMeasurements();
        if (!expected.empty() && !Contains(expected, GetSpectralSetName(index))) continue;
        auto curve = GetReflectance(index);
        if (!curve) continue;
        if (paper) curve->Special = "Paper";
        if (!File(*measurement, curve, curve->MeasurementMode)) {
            WriteToMain({"Log", "Unexpected measurement mode "});
        }
    }
    return measurement;
}

std::shared_ptr<SpectralSet> XRiteDevice::GetScan(int64_t patch, bool paper) {
    auto scan = std::make_shared<SpectralSet>();
    const std::string special = paper ? "Paper" : "";
    for (int64_t index = 0; index < SpectralSetCount(); ++index) {
        const std::string text = ScanGetData(patch, index);
        const std::string name = rt::Trim(GetSpectralSetName(index));
        // An empty expected list takes every set, as a spot measurement does; taking none would
        // lose every scanned patch.
        const auto& expected = ExpectedMeasurements();
        if (!expected.empty() && !Contains(expected, name)) continue;
        const std::string trimmed = rt::Trim(text);
        if (trimmed.empty()) {
            WriteToMain({"Log", "Could not split data " + text});
            continue;
        }
        // Read in place: a view per value, never a string per value.
        const rt::Pieces pieces(trimmed, ' ');
        std::vector<double> values;
        values.reserve(pieces.Count());
        pieces.ForEach([&values](std::string_view piece) {
            values.push_back(rt::TextToDouble(piece).value_or(0.0) / kPercent);
        });
        auto curve = std::make_shared<CMSpectral>(values, name, special);
        if (!File(*scan, curve, name)) WriteToMain({"Log", "Unknown Spectral Set Name: " + name});
    }
    return scan;
}

std::vector<std::shared_ptr<SpectralSet>> XRiteDevice::GetScans(int64_t lastPatch, bool paper) {
    std::vector<std::shared_ptr<SpectralSet>> scans;
    for (int64_t patch = 0; patch <= lastPatch; ++patch) scans.push_back(GetScan(patch, paper));
    WriteToMain({"Log", "Got " + std::to_string(lastPatch + 1) + " Spectral sets"});
    return scans;
}

void XRiteDevice::SendSpectralToMain(const std::vector<std::shared_ptr<SpectralSet>>& sets) {
    // A patch without a curve is no measurement, and leaving it out would hand the patches behind
    // it over as the wrong ones: the scan fails whole, with a line that says why.
    const auto empty =
        std::find_if(sets.begin(), sets.end(), [](const auto& set) { return set && !HoldsACurve(set); });
    if (empty == sets.end()) {
        WriteToMain({"ScanData", CompactJSONText(SpectralSet::toJSONMBS(sets))});
        return;
    }
    const std::vector<std::string> lacked = LackedSetNames(*this, true);
    const bool noneHoldsOne = std::none_of(sets.begin(), sets.end(), HoldsACurve);
    WriteToMain({"Log", "Scan not handed over: " +
                            (noneHoldsOne && !lacked.empty()
                                 ? NoSetText(lacked)
                                 : "patch " + std::to_string(empty - sets.begin() + 1) + " of " +
                                       std::to_string(sets.size()) + " holds no curve")});
}

void XRiteDevice::SendSpectralToMain(const std::shared_ptr<SpectralSet>& set) {
    if (!set) throw rt::NilObjectException();
    if (HoldsACurve(set)) {
        WriteToMain({"SpotData", CompactJSONText(set->toJSONMBS())});
    } else {
        // A measurement without a curve fails, with a line that says why. It is cleared all the
        // same, so that the next pass does not fail it again.
        std::string why = "no curve was read";
        if (!mDeviceConnected) {
            why = "the instrument is not connected";
        } else if (const std::vector<std::string> lacked = LackedSetNames(*this, false); !lacked.empty()) {
            why = NoSetText(lacked);
        }
        WriteToMain({"Log", "Spot not handed over: " + why});
    }
    ClearSamples();
}

void XRiteDevice::GetSpectralSetNames() {
    mSpectralSetNames.clear();
    const int64_t count = SpectralSetCount();
    for (int64_t index = 0; index < count; ++index) mSpectralSetNames.push_back(GetSpectralSetName(index));
    WriteToMain({"GotSpectralSetNames", rt::Join(mSpectralSetNames, ";")});
    WriteToMain({"SpectralSetCount", std::to_string(count)});
}

}  // namespace exact
