// docs/schemas/ against what the real helpers send: the JSON texts of their messages in sessions
// with the example scenarios of simulators/examples/, and the patch lists "ScanRZT" takes, checked
// by two validators, the Debian-packaged python3-jsonschema and ajv in strict mode, so the schemas
// cannot drift from the wire and mean the same to every validator a main application may use.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/Text.h"
#include "tests/exact/HelperRun.h"
#include "tests/i1io/MeasurementSession.h"
#include "tests/support/ExampleScenario.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path kSource = SENVOLA_SOURCE_DIR;

// The text behind "<word> " (and, for "RowData", behind its row number) of every such message.
Lines JSONTexts(const Lines& messages, const std::string& word) {
    Lines texts;
    for (const std::string& message : messages) {
        if (message.rfind(word + " ", 0) != 0) continue;
        std::string text = message.substr(word.size() + 1);
        if (word == "RowData") text = text.substr(text.find(' ') + 1);
        texts.push_back(text);
    }
    return texts;
}

// The lines that `command`, a validator given its schema and the instance files, prints; the test
// fails unless it printed one per instance and ended well (a schema it refuses ends it with 2).
Lines RunValidator(const std::string& command, size_t instances) {
    Lines results;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe) {
        char line[4096];
        while (fgets(line, sizeof line, pipe)) results.push_back(rt::Trim(line));
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    EXPECT_EQ(results.size(), instances) << command;
    return results;
}

// One line per text: "valid" when both validators take it, else their two lines joined by " / ".
// `schema` is a file of docs/schemas/. The strict validator is no optional extra: a machine without
// it fails here rather than passing on one validator's word.
Lines Validate(const std::string& schema, const Lines& texts) {
    const fs::path modules = SENVOLA_SCHEMA_VALIDATOR_MODULES;
    EXPECT_TRUE(fs::exists(SENVOLA_NODE) && fs::exists(modules / "ajv/package.json"))
        << "the strict schema validator is missing (node: " << SENVOLA_NODE << ", " << modules
        << "): run scripts/install-deps";
    std::string pattern = (fs::temp_directory_path() / "wire-schema-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    std::string arguments = " " + (kSource / "docs/schemas" / schema).string();
    for (size_t i = 0; i < texts.size(); ++i) {
        const fs::path file = folder / (std::to_string(i) + ".json");
        std::ofstream(file, std::ios::binary) << texts[i];
        arguments += " " + file.string();
    }
    const Lines python = RunValidator(std::string(SENVOLA_PYTHON) + " -I " +
                                          (kSource / "tests/protocol/validate_json.py").string() + arguments,
                                      texts.size());
    const Lines strict = RunValidator(std::string(SENVOLA_NODE) + " " +
                                          (kSource / "tests/protocol/validate_json_strict.js").string() +
                                          " " + modules.string() + arguments,
                                      texts.size());
    fs::remove_all(folder);
    Lines results;
    for (size_t i = 0; i < std::min(python.size(), strict.size()); ++i) {
        EXPECT_EQ(python[i] == "valid", strict[i] == "valid")
            << schema << ": the validators disagree on " << texts[i].substr(0, 200) << ": " << python[i]
            << " / " << strict[i];
        results.push_back(python[i] == "valid" && strict[i] == "valid" ? "valid"
                                                                       : python[i] + " / " + strict[i]);
    }
    return results;
}

void ExpectValid(const std::string& schema, const Lines& texts) {
    ASSERT_FALSE(texts.empty()) << "nothing to check against " << schema;
    const Lines results = Validate(schema, texts);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], "valid") << schema << " refuses " << texts[i].substr(0, 200);
    }
}

// A curve's JSON text: `mode` as its condition, `values` values (each 0.5).
std::string Curve(const std::string& mode, size_t values, const std::string& special = "") {
    std::string coordinates;
    for (size_t i = 0; i < values; ++i) coordinates += (i ? ", " : "") + std::string("0.5");
    return R"({"MeasurementMode": ")" + mode + R"(", "Special": ")" + special +
           R"(", "ColorSpace": "Spectral", "ChannelCount": )" + std::to_string(values) +
           R"(, "Coordinates": [)" + coordinates + "]}";
}

// The schemas hold what the reference says of the texts: every member holds the curve of its own
// condition, an i1iO curve has 36 values and an i1iO set no "M3", and a row, a scan and every
// measurement of either helper are never empty. Each text here breaks one of those rules (or the
// shape) beside one that keeps it, so "valid" above proves something.
TEST(WireSchemas, RefuseTextsThatBreakTheReferencesRules) {
    const std::string m0 = R"("M0": )" + Curve("M0", 36);
    const std::string exactM0 = R"("M0": )" + Curve("M0", 31);
    const std::string exactM2 = R"("M2": )" + Curve("M2", 31);
    const std::string paper = R"("M3": )" + Curve("M3", 31, "Paper");
    struct Case {
        std::string schema;
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"RowData.schema.json", "[{" + m0 + "}]", true},
        {"RowData.schema.json", "[{" + m0 + ", " + R"("M2": )" + Curve("M2", 36) + "}]", true},
        {"RowData.schema.json", "[]", false},
        {"RowData.schema.json", "[{}]", false},
        {"RowData.schema.json", R"([{"M0": )" + Curve("M2", 36) + "}]", false},
        {"RowData.schema.json", R"([{"M0": {"MeasurementMode": "M0", "Special": "", "ColorSpace": "Spectral",
                                             "ChannelCount": 36, "Coordinates": [0.5, 0.5, 0.5]}}])",
         false},
        {"RowData.schema.json", "{" + m0 + "}", false},
        {"RowData.schema.json", "[{" + paper + "}]", false},
        {"RowData.schema.json", R"([{"M0": {"MeasurementMode": "M0"}}])", false},
        {"SpotData.i1io.schema.json", "{" + m0 + "}", true},
        {"SpotData.i1io.schema.json", "{}", false},
        {"SpotData.i1io.schema.json", "{" + paper + "}", false},
        {"SpotData.i1io.schema.json", R"({"M3": )" + Curve("M3", 36) + "}", false},
        {"SpotData.i1io.schema.json", R"({"M0": )" + Curve("M0", 35) + "}", false},
        {"SpotData.i1io.schema.json", R"({"M1": )" + Curve("M0", 36) + "}", false},
        {"SpotData.i1io.schema.json", "[{" + m0 + "}]", false},
        {"SpotData.exact.schema.json", "{" + exactM0 + ", " + paper + "}", true},
        {"SpotData.exact.schema.json", "{" + m0 + "}", true},
        {"SpotData.exact.schema.json", "{}", false},
        {"SpotData.exact.schema.json", R"({"M0": )" + Curve("M2", 31) + "}", false},
        {"SpotData.exact.schema.json", R"({"M2": )" + Curve("M0", 31) + "}", false},
        {"SpotData.exact.schema.json", R"({"M4": )" + Curve("M4", 31) + "}", false},
        {"ScanData.schema.json", "[{" + exactM0 + "}, {" + exactM2 + "}]", true},
        {"ScanData.schema.json", "[]", false},
        {"ScanData.schema.json", "[{" + exactM0 + "}]", false},
        {"ScanData.schema.json", "[{}, {}]", false},
        {"ScanData.schema.json", "[{" + exactM0 + "}, {}]", false},
        {"ScanData.schema.json", R"([{"M3": )" + Curve("M0", 31) + "}, {" + exactM0 + "}]", false},
        {"ScanData.schema.json", "{" + paper + "}", false},
    };
    // One validator run per schema.
    std::map<std::string, std::vector<const Case*>> bySchema;
    for (const Case& c : cases) bySchema[c.schema].push_back(&c);
    for (const auto& [schema, group] : bySchema) {
        Lines texts;
        for (const Case* c : group) texts.push_back(c->text);
        const Lines results = Validate(schema, texts);
        ASSERT_EQ(results.size(), group.size());
        for (size_t i = 0; i < group.size(); ++i) {
            EXPECT_EQ(results[i] == "valid", group[i]->valid)
                << schema << " " << group[i]->text << ": " << results[i];
        }
    }
}

// The i1iO helper's chart rows and spots, single and dual, on the calibrated example table.
TEST(WireSchemas, DescribeTheI1ioHelpersMeasurements) {
    const Lines requirements[] = {{"RequiresM0 True"},
                                  {"RequiresM0 True", "RequiresM2 True"},
                                  {"RequiresM0 True", "RequiresM1 True", "RequiresM2 True"}};
    Lines rows;
    Lines spots;
    for (const Lines& required : requirements) {
        i1io_e2e::HelperSession session;
        i1io_e2e::StartAndConnect(session, e2e::ExampleScenario("i1-calibrated-table.json"));
        i1io_e2e::Prepare(session, required);
        i1io_e2e::Prepare(session, {"Rows 2", "Columns 3", "TopLeft 20 100", "BottomLeft 20 60",
                                    "BottomRight 60 60", "PatchWidth 10", "PatchHeight 10"});
        const Lines chart = session.Command("ScanChart True");
        EXPECT_NE(i1io_e2e::Find(chart, "ScanComplete True False"), std::string::npos);
        for (const std::string& text : JSONTexts(chart, "RowData")) rows.push_back(text);
        i1io_e2e::Prepare(session, {"SetupSpot True"});
        for (const std::string& text : JSONTexts(session.Command("StartSpotScan"), "SpotData")) {
            spots.push_back(text);
        }
        i1io_e2e::QuitSession(session);
    }
    EXPECT_EQ(rows.size(), 6u);
    EXPECT_EQ(spots.size(), 3u);
    ExpectValid("RowData.schema.json", rows);
    ExpectValid("SpotData.i1io.schema.json", spots);
}

// The eXact helper's spots (example spot session) and strip scan (example strip scan).
TEST(WireSchemas, DescribeTheExactHelpersMeasurements) {
    Lines spots;
    {
        exacte2e::HelperRun run({.scenario = e2e::ExampleScenario("exact-spot-session.json")});
        run.Connect();
        run.host.Send("ScanMode 0");
        run.host.Send("ScanSpot");
        for (const std::string& text : JSONTexts(run.Until("SpotData"), "SpotData")) spots.push_back(text);
        for (const std::string& text : JSONTexts(run.Until("SpotData"), "SpotData")) spots.push_back(text);
        run.Quit();
    }
    Lines scans;
    {
        exacte2e::HelperRun run({.scenario = e2e::ExampleScenario("exact-strip-scan.json")});
        run.Connect();
        run.host.Send("ScanMode 1");
        run.host.Send("ScanConfig 3 8");
        run.host.Send("ScanStart");
        scans = JSONTexts(run.Until("ScanData"), "ScanData");
        run.Quit();
    }
    ASSERT_EQ(spots.size(), 2u);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(scans[0]).size(), 3u);
    ExpectValid("SpotData.exact.schema.json", spots);
    ExpectValid("ScanData.schema.json", scans);
}

// The patch lists of the tests' shapes: a list the schema takes is measured through, patch by
// patch; one it refuses is not.
TEST(WireSchemas, PatchListSchemaTakesTheListsTheHelperMeasures) {
    struct Case {
        const char* list;
        bool valid;
    };
    const std::vector<Case> cases = {
        {R"({"z": {"X": 30, "Y": 40, "name": "first"}, "a": {"X": 10, "Y": 20}})", true},
        {R"({"p": {"X": 10.5, "Y": 20.25}})", true},
        {R"({})", true},
        {R"({"p": {"X": 10}})", false},
        {R"({"p": {"X": "10", "Y": 20}})", false},
        {R"({"p": {"X": null, "Y": 20}})", false},
        {R"({"p": {"X": 1e39, "Y": 20}})", false},
        {R"({"p": {"X": 10, "Y": 20}, "q": 5})", false},
        {R"([1])", false},
    };
    Lines lists;
    for (const Case& c : cases) lists.push_back(c.list);
    const Lines results = Validate("ScanRZT.schema.json", lists);
    ASSERT_EQ(results.size(), cases.size());

    i1io_e2e::HelperSession session;
    i1io_e2e::StartAndConnect(session, e2e::ExampleScenario("i1-calibrated-table.json"));
    i1io_e2e::Prepare(session, {"RequiresM0 True"});
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i] == "valid", cases[i].valid) << cases[i].list << ": " << results[i];
        const Lines messages = session.Command("ScanRZT " + rt::Base64Encode(cases[i].list));
        ASSERT_FALSE(messages.empty()) << cases[i].list;
        EXPECT_EQ(messages.back() == "ScanComplete True False", cases[i].valid) << cases[i].list;
    }
    i1io_e2e::QuitSession(session);
}

}  // namespace
