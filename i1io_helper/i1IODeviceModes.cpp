// Measurement conditions and modes: the conditions required as result index keys and as a modes
// text, the keys the instrument offers, and the one choice of a single- or dual-illumination mode
// behind charts, patch lists, spot setup, the spot mode a trigger switches to and "ScanStart",
// with the rule of log texts of each.

#include <optional>
#include <string>
#include <vector>

#include "i1io_helper/i1IODevice.h"
#include "runtime/Pieces.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

// The conditions required, in the order M0, M1, M2.
std::vector<std::string> KeyList(bool m0, bool m1, bool m2) {
    std::vector<std::string> keys;
    if (m0) keys.emplace_back("M0");
    if (m1) keys.emplace_back("M1");
    if (m2) keys.emplace_back("M2");
    return keys;
}

// Exactly one condition in a modes text chooses a single-illumination mode; none or several a dual
// one. The pieces are counted, never built: the text comes from the peer.
bool ChoosesDualMode(const std::string& modes) { return rt::Pieces(modes, ';').Count() != 1; }

// A mode and the log lines of its taking and of its refusal.
struct ModeTexts {
    const char* mode;
    const char* taken;
    const char* refused;
};

// How one place of the helper puts the instrument into its single or dual mode.
struct ModeRule {
    ModeTexts single;
    ModeTexts dual;
    // The device counts as in the mode chosen even when the library refused it.
    bool settledWhenRefused = false;
    // Nothing is set (and nothing logged) when the instrument is in the mode already.
    bool onlyWhenOther = false;
    // A dual mode taken also sets the recognition position.
    bool recognitionWhenDual = false;
    // The single mode tried when the dual one is refused.
    std::optional<ModeTexts> singleWhenDualRefused = std::nullopt;
};

const ModeRule& RuleOf(i1IODevice::ModeUse use) {
    using Use = i1IODevice::ModeUse;
    static const ModeRule chart = {
        .single = {"ReflectanceScan", " set DualMode false", " Error setting DualMode false"},
        .dual = {"DualReflectanceScan", " set DualMode true", " Error setting DualMode true"},
        .settledWhenRefused = true,
        .recognitionWhenDual = true};
    static const ModeRule patchList = {
        .single = {"ReflectanceSpot", " set DualMode false, Reflectance spot",
                   " Error setting DualMode false"},
        .dual = {"DualReflectanceSpot", " set DualMode true", " Error setting DualMode true"},
        .settledWhenRefused = true};
    static const ModeRule spotSetup = {
        .single = {"ReflectanceSpot", "set DualMode false, Reflectance spot", "Error setting DualMode false"},
        .dual = {"DualReflectanceSpot", "set DualMode true", "Error setting DualMode true"},
        .settledWhenRefused = true,
        .onlyWhenOther = true};
    static const ModeRule spotStart = {
        .single = {"ReflectanceSpot", " set Spot mode true", " Error setting Spot mode true"},
        .dual = {"DualReflectanceSpot", " set DualMode true", " Error setting DualMode true"}};
    static const ModeRule scanStart = {
        .single = {"ReflectanceScan", " set Scan mode true", " Error setting Scan mode true"},
        .dual = {"DualReflectanceScan", " set DualMode true", " Error setting DualMode true"},
        .singleWhenDualRefused = ModeTexts{"ReflectanceScan", " set Scan mode true (no dualmode available)",
                                           " Error setting Scan mode true"}};
    switch (use) {
        case Use::Chart:
            return chart;
        case Use::PatchList:
            return patchList;
        case Use::SpotSetup:
            return spotSetup;
        case Use::SpotStart:
            return spotStart;
        case Use::ScanStart:
            return scanStart;
    }
    return chart;
}

}  // namespace

std::vector<std::string> i1IODevice::RequiredKeys() const {
    return KeyList(RequiresM0(), RequiresM1(), RequiresM2());
}

std::string i1IODevice::MakeModesString(bool m0, bool m1, bool m2) {
    return rt::Join(KeyList(m0, m1, m2), ";");
}

std::vector<std::string> i1IODevice::AvailableResultIndexKeys() {
    return rt::Split(GetOption(nullptr, "AvailableResultIndexesKey"), ";");
}

// True when the library took the mode chosen (or the instrument was in it already).
bool i1IODevice::ChooseMode(ModeUse use, bool dual) {
    const ModeRule& rule = RuleOf(use);
    const ModeTexts& texts = dual ? rule.dual : rule.single;
    if (rule.onlyWhenOther && rt::TextEquals(MeasurementMode(), texts.mode)) {
        DualMode = dual;
        return true;
    }
    const bool taken = SetOption(nullptr, "MeasurementMode", texts.mode);
    WritetoLog(taken ? texts.taken : texts.refused);
    if (taken && dual && rule.recognitionWhenDual) {
        WritetoLog(SetOption(nullptr, "RecognitionKey", "RecognitionPosition")
                       ? " set recognition position"
                       : " Error setting recognition position");
    }
    if (!taken && dual && rule.singleWhenDualRefused) {
        const ModeTexts& single = *rule.singleWhenDualRefused;
        const bool singleTaken = SetOption(nullptr, "MeasurementMode", single.mode);
        WritetoLog(singleTaken ? single.taken : single.refused);
        if (singleTaken) DualMode = false;
        return singleTaken;
    }
    if (taken || rule.settledWhenRefused) DualMode = dual;
    return taken;
}

bool i1IODevice::StartSpotScan(const std::string& modes) {
    return ChooseMode(ModeUse::SpotStart, ChoosesDualMode(modes));
}

bool i1IODevice::StartScanMode(const std::string& modes) {
    return ChooseMode(ModeUse::ScanStart, ChoosesDualMode(modes));
}

}  // namespace i1io
