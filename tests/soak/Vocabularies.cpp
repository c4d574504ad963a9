// The command words of the two socket helpers and the arguments each takes. Words that end the
// helper ("Quit", and in the i1iO helper a "Connect" while connected) come rarely, so most lines
// reach a running helper; the patch lists of the i1iO helper hold the event loop for a fifth of a
// second each and come rarely too.

#include <algorithm>
#include <iterator>

#include "tests/soak/CommandStream.h"

namespace soak {

// The argument kinds are built once as locals and shared by the words below. Each word lists the
// arguments it takes, in order, and a word with no list takes none. A Text argument draws from the
// fixed strings it carries, and `modes` mixes proper lists with a lone ";".
std::vector<Word> I1IOVocabulary() {
    const Argument flag{Kind::Bool};
    const Argument integer{Kind::Integer};
    const Argument number{Kind::Number};
    const Argument count{Kind::ClampedCount};
    const Argument modes{Kind::Text, {"M0", "M0;M1", "M0;M1;M2", "M2", "M1;M2", ";"}};
    const Argument led{Kind::Text,
                       {"IndicatorLedOff", "IndicatorLedIOPositionAccept", "IndicatorLedWait4Scan",
                        "IndicatorLedFailed", "IndicatorLedSucceeded", "IndicatorLedBlink"}};
    // These words must match the i1iO dispatcher's table exactly, because the soak test compares
    // the two through WordsApart. A word listed twice here would be reported as "only in the
    // vocabulary".
    return {
        {"Connect", {Argument{Kind::Text, {"0"}}}, 1},
        {"Firmware"},
        {"SerialNumber"},
        {"APIVersion"},
        {"DeviceCount"},
        {"Rows", {count}},
        {"Columns", {count}},
        {"PatchWidth", {number}},
        {"PatchHeight", {number}},
        {"PatchGap", {number}},
        {"RequiresM0", {flag}},
        {"RequiresM1", {flag}},
        {"RequiresM2", {flag}},
        {"TopLeft", {number, number}},
        {"BottomLeft", {number, number}},
        {"BottomRight", {number, number}},
        {"PatchCount", {integer}},
        {"SupportedModes"},
        {"IlluminationModes"},
        {"ClearPositions"},
        {"MoveToHomePosition"},
        {"HoldPosition", {flag}},
        {"Position", {number, number}},
        {"EnableFoil", {flag}},
        {"RememberPositions", {flag}},
        {"CancelScan", {flag}},
        {"GetPosition"},
        {"Flash"},
        {"Bump", {integer}},
        {"UseVisor", {flag}},
        {"MoveSpeed", {integer}},
        {"AutoCalibrate", {flag}},
        {"Quit", {}, 1},
        {"Ack"},
        {"ContinueScan"},
        {"Calibrate", {flag}},
        {"ScanChart", {flag}},
        {"ScanRZT", {Argument{Kind::PatchList}}, 3},
        {"ScanSpot"},
        {"AvailableResultIndexKeys"},
        {"ScanStart", {modes}},
        {"AverageCount", {integer}},
        {"SetupSpot", {flag}},
        {"SetLED", {led}},
        {"StartSpotScan"},
    };
}

// Built the same way as I1IOVocabulary. Here the Text choices also mix in lower-case spellings
// ("illuminant", "m2"), a setting named "Nothing", empty and duplicated mode lists (";;",
// "M0;M0").
std::vector<Word> EXactVocabulary() {
    const Argument flag{Kind::Bool};
    const Argument integer{Kind::Integer};
    const Argument number{Kind::Number};
    const Argument setting{Kind::Text, {"Illuminant", "Observer", "Aperture", "illuminant", "Nothing"}};
    const Argument value{Kind::Text, {"D50", "D65", "A", "2", "10", "4mm", "6mm", "1.5mm"}};
    const Argument sets{Kind::Text, {"M0", "M0;M1", "M1;M2;M3", "M3", ";;", "M0;M0", "m2"}};
    // The word is split into two adjacent literals because "\x9Fe" would be read as a single hex
    // escape that swallows the 'e'. The other choices carry non-ASCII bytes, a backslash sequence
    // kept as literal text, a tab and a carriage return.
    const Argument text{Kind::Words,
                        {"Hello", "Place", "the", "sample",
                         "Gr\xC3\xBC\xC3\x9F"
                         "e",
                         "\\u0020", "\xE2\x80\x99", "a\tb", "\r"}};
    // Upper- and lower-case forms of the same commands ("MENU", "Menu", "menu") are all included.
    const Argument command{
        Kind::Words,
        {"MENU",         "Prompt", "DISPLAY", "CLEAR",           "Menu",          "Go",   "SpotOpen",
         "SpotClosed",   "MEAS",   "GET",     "FILTERPOSITION",  "TASKLISTPAPER", "SET",  "1",
         "Sample",       "Clear",  "All",     "IsM0M1Compliant", "CalStatus",     "menu", "go",
         "tasklistpaper"}};
    return {
        {"Connect", {flag}, 3},
        {"DeviceConnected", {}, 2},
        {"ScanSupported"},
        {"SerialNumber"},
        {"APIVersion"},
        {"Disconnect", {}, 3},
        {"SpectralSetCount"},
        {"WaveLengthCount"},
        {"SpectralSetName", {integer}},
        {"WavelengthValue", {integer}},
        {"ScanSpot"},
        {"CalibrationExpires"},
        {"CalibrationStart"},
        {"CancelCalibration"},
        {"ClearSamples"},
        {"GetSampleCount"},
        {"AvailableSettings"},
        {"GetSettingOption", {setting}},
        {"GetOption", {setting}},
        {"SetOption", {setting, value}},
        {"ScanConfig", {Argument{Kind::ClampedCount}, number}},
        {"ScanStop"},
        {"ScanStart"},
        {"ScanStatus"},
        {"MeasurementMode", {sets}},
        {"ScanMode", {integer}},
        {"ScanSpotStop"},
        {"PromptDelay", {Argument{Kind::ClampedSeconds}}},
        {"Prompt", {flag, Argument{Kind::ClampedSeconds}, text}},
        {"PatchWidth", {number}},
        {"PatchCount", {integer}},
        {"AverageCount", {integer}},
        {"AverageScanCount", {integer}},
        {"GetSwitchPosition"},
        {"SetSwitchPosition", {integer}},
        {"ClearDisplay"},
        {"GetCalibrationStatus"},
        {"GetCalProgress"},
        {"StartSubstrate"},
        {"GetCalibrationMode"},
        {"GetCalibrationSteps"},
        {"Execute", {command}},
        {"SubstrateScan", {flag}},
        {"DeviceBlocked", {flag}},
        {"Quit", {}, 1},
    };
}

// Both lists are copied and sorted because std::set_difference needs sorted ranges. Each
// difference keeps surplus duplicates, so a vocabulary of Quit, Quit against the words {Quit}
// yields "only in the vocabulary: Quit". The result is empty only when both sides hold the same
// words the same number of times. The views in `sent` point into `vocabulary`, which outlives the
// call.
std::string WordsApart(const std::vector<Word>& vocabulary, const std::vector<std::string_view>& words) {
    std::vector<std::string_view> sent;
    for (const Word& word : vocabulary) sent.push_back(word.word);
    std::vector<std::string_view> known = words;
    std::sort(sent.begin(), sent.end());
    std::sort(known.begin(), known.end());
    std::vector<std::string_view> onlySent;
    std::vector<std::string_view> onlyKnown;
    std::set_difference(sent.begin(), sent.end(), known.begin(), known.end(), std::back_inserter(onlySent));
    std::set_difference(known.begin(), known.end(), sent.begin(), sent.end(), std::back_inserter(onlyKnown));
    std::string apart;
    // A section with nothing in it is skipped. "; " goes only between two non-empty sections, and
    // each word follows a space. The comparison is case-sensitive: {quit} against {Quit} gives
    // "only in the vocabulary: quit; only in the dispatcher: Quit".
    const auto list = [&apart](std::string_view title, const std::vector<std::string_view>& listed) {
        if (listed.empty()) return;
        if (!apart.empty()) apart += "; ";
        apart += title;
        for (const std::string_view word : listed) (apart += ' ') += word;
    };
    list("only in the vocabulary:", onlySent);
    list("only in the dispatcher:", onlyKnown);
    return apart;
}

}  // namespace soak
