/*
 * Tests the JSON forms of curves (CMSpectral) and sets of curves (SpectralSet). The node form is
 * written by toJSONMBS as nlohmann::ordered_json and read by constructors taking a node. The item
 * form is written by toJSON and read through JSONItem. CompactJSONText turns a node into text and
 * is compared byte for byte with the library's own dump for strings, member names, other kinds of
 * value and very deep nesting. The readers are checked for defaults, loosely typed members,
 * missing coordinates and their error numbers and texts. The fixtures run the pending curve
 * calculations in TearDown, so none are left over when the next test starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "model/ColorModelErrors.h"
#include "model/JSONForms.h"
#include "model/SpectralSet.h"
#include "tests/model/FreshProcess.h"

namespace {

using Json = nlohmann::ordered_json;

// Builds a curve from explicit values and a measurement mode; Special is empty unless given.
std::shared_ptr<CMSpectral> Curve(std::vector<double> values, std::string mode, std::string special = "") {
    return std::make_shared<CMSpectral>(values, mode, special);
}

class JSONForms : public testing::Test {
  protected:
    // Runs the calculations the test's curves left pending before the next test begins.
    void TearDown() override { CMSpectral::RunPendingCalculations(); }
};

// Members come in a fixed order: MeasurementMode, Special, ColorSpace, ChannelCount, Coordinates.
// ChannelCount is the number of values, and a whole number such as 36 is written without a
// fraction. An empty curve gives a count of 0 and an empty array.
TEST_F(JSONForms, NodeFormOfACurveIsCompactWithTheMembersInOrder) {
    EXPECT_EQ(CompactJSONText(Curve({0.5, 0.25, 36}, "M0")->toJSONMBS()),
              R"({"MeasurementMode":"M0","Special":"","ColorSpace":"Spectral","ChannelCount":3,)"
              R"("Coordinates":[0.5,0.25,36]})");
    EXPECT_EQ(CompactJSONText(Curve({}, "M2", "Paper")->toJSONMBS()),
              R"({"MeasurementMode":"M2","Special":"Paper","ColorSpace":"Spectral","ChannelCount":0,)"
              R"("Coordinates":[]})");
}

TEST_F(JSONForms, NodeFormOfThirtySixValues) {
    std::vector<double> values(36, 0.125);
    const std::string text = CompactJSONText(Curve(values, "M0")->toJSONMBS());
    std::string coordinates;
    // Builds the expected list "0.125,0.125,…" with 36 entries and no trailing comma.
    for (size_t i = 0; i < 36; ++i) coordinates += (i ? ",0.125" : "0.125");
    EXPECT_EQ(text, R"({"MeasurementMode":"M0","Special":"","ColorSpace":"Spectral","ChannelCount":36,)"
                    R"("Coordinates":[)" +
                        coordinates + "]}");
}

// M3 is assigned before M0, yet M0 is written first, so the order comes from the members and not
// from assignment.
TEST_F(JSONForms, NodeFormOfSetsListsPresentMembersInConditionOrder) {
    SpectralSet set;
    set.M3 = Curve({0.4}, "M3");
    set.M0 = Curve({0.5}, "M0");
    EXPECT_EQ(CompactJSONText(set.toJSONMBS()),
              R"({"M0":{"MeasurementMode":"M0","Special":"","ColorSpace":"Spectral","ChannelCount":1,)"
              R"("Coordinates":[0.5]},"M3":{"MeasurementMode":"M3","Special":"","ColorSpace":"Spectral",)"
              R"("ChannelCount":1,"Coordinates":[0.4]}})");
    // A set with no curves gives an empty object, while the list writers given no elements give an
    // empty array.
    EXPECT_EQ(CompactJSONText(SpectralSet().toJSONMBS()), "{}");
    EXPECT_EQ(CompactJSONText(SpectralSet::toJSONMBS({})), "[]");
    EXPECT_EQ(CompactJSONText(
                  SpectralSet::toJSONMBS({std::make_shared<SpectralSet>(), std::make_shared<SpectralSet>()})),
              "[{},{}]");
    EXPECT_EQ(CompactJSONText(CMSpectral::toJSONMBS({})), "[]");
}

// NaN and negative infinity are written as null rather than as text no JSON reader accepts. An
// invalid byte in Special is replaced, the quote and newline are escaped, and the whole text still
// parses.
TEST_F(JSONForms, CompactTextNeverFailsAndNeverWritesNonFiniteNumbers) {
    Json node = Curve({std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()},
                      "M0", "bad \xff utf8 \"quoted\"\n")
                    ->toJSONMBS();
    const std::string text = CompactJSONText(node);
    EXPECT_NE(text.find(R"("Coordinates":[null,null])"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Special\":\"bad \xEF\xBF\xBD utf8 \\\"quoted\\\"\\n\""), std::string::npos)
        << text;
    EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded());
}

// Every text the helpers have sent holds strings as nlohmann::json's dump writes them (without
// ensure_ascii, invalid UTF-8 replaced); the writer keeps those bytes.
std::string DumpOf(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Each text is compared with the library's dump of the same string node; a byte the writer escapes
// or replaces differently shows as a mismatch.
TEST(CompactJSONText, WritesStringsByteForByteAsTheJSONLibraryDoes) {
    std::vector<std::string> texts = {"",
                                      "plain",
                                      "\"quoted\" \\ back/slash",
                                      "\b\f\n\r\t",
                                      std::string("\0\x01\x1f\x7f", 4),
                                      "\xE2\x80\xA8 line separator",
                                      "\xEF\xBF\xBD",
                                      "\xF4\x8F\xBF\xBF",
                                      "\xC0\xAF",
                                      "\xE0\x80\xAF",
                                      "\xF0\x80\x80\xAF",
                                      "\xED\xA0\x80",
                                      "\xED\xBF\xBF",
                                      "\xF4\x90\x80\x80",
                                      "ab\xE2\x82",
                                      "\x80",
                                      "\xFF\xFE",
                                      "a\xE2\x28\xA1"
                                      "b",
                                      "\xF0\x9F\x98\x80\xF0\x9F\x98"};
    // One string holding each byte value 0 to 255 in order.
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    texts.push_back(everyByte);
    // Each byte before and after bytes at the edges of the ranges that decide what a byte is (every
    // pair of a lead and its second byte among them); then each lead of a longer sequence, followed
    // by such bytes.
    const char edges[] = {'\x00', '\x1F', '"',    'A',    '\\',   '\x7F', '\x80', '\x8F', '\x90', '\x9F',
                          '\xA0', '\xBF', '\xC0', '\xC2', '\xE0', '\xED', '\xF0', '\xF4', '\xF5', '\xFF'};
    // Bytes used in the third and fourth positions of the longer sequences below.
    const char later[] = {'\x00', '"', '\x7F', '\x80', '\xBF', '\xC0', '\xE0', '\xFF'};
    // Each byte alone and on both sides of each of the 20 edge bytes: 256 + 256 × 20 × 2 = 10496
    // texts.
    for (int a = 0; a < 256; ++a) {
        const auto byte = static_cast<char>(a);
        texts.emplace_back(1, byte);
        for (char edge : edges) {
            texts.push_back({byte, edge});
            texts.push_back({edge, byte});
        }
    }
    // Leads 0xE0 to 0xF4 with each edge byte and each later byte make 21 × 20 × 8 = 3360
    // three-byte texts. Leads 0xF0 to 0xF4 also get a fourth later byte, adding 5 × 20 × 8 × 8 =
    // 6400 texts.
    for (int lead = 0xE0; lead <= 0xF4; ++lead) {
        for (char b : edges) {
            for (char c : later) {
                texts.push_back({static_cast<char>(lead), b, c});
                if (lead < 0xF0) continue;
                for (char d : later) texts.push_back({static_cast<char>(lead), b, c, d});
            }
        }
    }
    // ASSERT stops at the first mismatch, so one fault does not produce thousands of failures; the
    // printed text names the input.
    for (const std::string& text : texts) {
        ASSERT_EQ(CompactJSONText(Json(text)), DumpOf(Json(text))) << testing::PrintToString(text);
    }
    // Member names are written the same way.
    for (size_t i = 0; i < 20; ++i) {
        // Each text is used both as a member name and as a value, next to a plain member.
        const Json object = {{texts[i], 1}, {"next", texts[i]}};
        EXPECT_EQ(CompactJSONText(object), DumpOf(object)) << testing::PrintToString(texts[i]);
    }
}

// Covers integers at the limits of the unsigned and signed ranges, booleans, null and nested empty
// containers. Floats are left out here; their text is checked by the tests of curves.
TEST(CompactJSONText, WritesEveryValueButFloatsAsTheJSONLibraryDoes) {
    const Json value = Json::parse(
        R"({"a":[1,-2,0,-0,18446744073709551615,-9223372036854775808,true,false,null,{},[],{"b":[[{}]]}],)"
        R"("":"x","c":{"d":{"e":[]}}})");
    EXPECT_EQ(CompactJSONText(value), DumpOf(value));
}

// Written one level inside the other, nesting this deep would use up the stack.
TEST(CompactJSONText, WritesAnyDepthOfNesting) {
    // Runs in its own process because a stack overflow would end every test of the program rather
    // than fail this one.
    ExpectInFreshProcess([] {
        constexpr size_t kDepth = 50000;
        bool same = true;
        // Nests arrays in one pass and objects with the member "a" in the other.
        for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
            std::string text;
            for (size_t i = 0; i < kDepth; ++i) text += open;
            text += "0.5";
            for (size_t i = 0; i < kDepth; ++i) text += close;
            // 0.5 comes back as "0.5" and the brackets as written, so the text must round-trip
            // unchanged.
            same = same && CompactJSONText(Json::parse(text)) == text;
        }
        return same;
    });
}

// Reading the node form back restores mode, Special, colour space and coordinates, including a
// small value such as 1e-7.
TEST_F(JSONForms, NodeFormReadsBack) {
    const auto written = Curve({0.5, 0.1, 1e-7}, "M1", "Paper");
    const CMSpectral read(written->toJSONMBS());
    EXPECT_EQ(read.MeasurementMode, "M1");
    EXPECT_EQ(read.Special, "Paper");
    EXPECT_EQ(read.ColorSpace(), "Spectral");
    EXPECT_EQ(read.GetCoordinates(), written->GetCoordinates());
}

// Both written forms must show -0 and the node and item readers must both keep its sign.
TEST_F(JSONForms, NegativeZeroKeepsItsSignThroughBothForms) {
    const auto signs = [](const CMSpectral& curve) {
        std::vector<bool> negative;
        for (double v : curve.GetCoordinates()) negative.push_back(std::signbit(v));
        return negative;
    };
    const auto written = Curve({-0.0, 0.0, -1.5}, "M0");
    for (const std::string& text : {CompactJSONText(written->toJSONMBS()), written->toJSON().ToString()}) {
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("[-0,0,-1.5]"), std::string::npos);
        const Json parsed = Json::parse(text);
        EXPECT_EQ(signs(CMSpectral(parsed)), (std::vector<bool>{true, false, true}));
        EXPECT_EQ(signs(CMSpectral(JSONItem(parsed))), (std::vector<bool>{true, false, true}));
    }
    // Every spelling of zero keeps the sign it is written with.
    const Json typed = Json::parse(R"({"Coordinates":[-0,0,-0.0,0.0,"-0","0",-0e0]})");
    EXPECT_EQ(signs(CMSpectral(typed)), (std::vector<bool>{true, false, true, false, true, false, true}));
}

// One reader case: its name, the JSON text, and the expected mode, Special, colour space and
// values.
struct CurveNodeCase {
    const char* name;
    const char* json;
    const char* mode;
    const char* special;
    const char* space;
    std::vector<double> values;
};

// Parameterised over CurveNodeCase so that each case becomes a named test.
class CurveNodeReader : public testing::TestWithParam<CurveNodeCase> {
  protected:
    void TearDown() override { CMSpectral::RunPendingCalculations(); }
};

// Each case is read once by the node reader and once by the item reader, and both must agree with
// the expectation.
TEST_P(CurveNodeReader, ReadsWithDefaults) {
    const CurveNodeCase& c = GetParam();
    for (bool itemForm : {false, true}) {
        SCOPED_TRACE(itemForm ? "item" : "node");
        const Json parsed = Json::parse(c.json);
        const auto curve =
            itemForm ? std::make_shared<CMSpectral>(JSONItem(parsed)) : std::make_shared<CMSpectral>(parsed);
        EXPECT_EQ(curve->MeasurementMode, c.mode);
        EXPECT_EQ(curve->Special, c.special);
        EXPECT_EQ(curve->ColorSpace(), c.space);
        EXPECT_EQ(curve->GetCoordinates(), c.values);
    }
}

// The cases show that ChannelCount is ignored in favour of the actual values, that missing members
// give mode "M?", an empty Special and "Spectral", and that ColorSpace is taken as written. They
// also show that a number or boolean becomes text ("3", "True") and that "0.5x" reads as 0.5 while
// null and false read as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveNodeReader,
    testing::Values(
        CurveNodeCase{"count_ignored",
                      R"({"MeasurementMode":"M0","ChannelCount":5,"Coordinates":[1,2,3]})",
                      "M0",
                      "",
                      "Spectral",
                      {1, 2, 3}},
        CurveNodeCase{"defaults", R"({"Coordinates":[]})", "M?", "", "Spectral", {}},
        CurveNodeCase{"any_space", R"({"ColorSpace":"Lab","Coordinates":[0.5]})", "M?", "", "Lab", {0.5}},
        CurveNodeCase{"odd_types",
                      R"({"MeasurementMode":3,"Special":true,"Coordinates":["0.5x",null,false,2]})",
                      "3",
                      "True",
                      "Spectral",
                      {0.5, 0, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Three inputs end without Coordinates: an object that never had them, one whose member is erased,
// and a bare number, which is not an object and so is not erased.
TEST_F(JSONForms, CurveWithoutCoordinatesRaisesInvalidChannelIndex) {
    for (const char* json : {R"({"MeasurementMode":"M0"})", R"({"Coordinates":[1]})", "5"}) {
        SCOPED_TRACE(json);
        Json parsed = Json::parse(json);
        if (parsed.is_object()) parsed.erase("Coordinates");
        try {
            CMSpectral curve(parsed);
            FAIL() << "no error";
        } catch (const InvalidChannelIndexException& e) {
            // The node reader raises InvalidChannelIndexException with -1; the item reader is only
            // required to raise some runtime exception.
            EXPECT_EQ(e.ErrorNumber, -1);
            EXPECT_EQ(e.Message, "Invalid Channel Index Referenced");
        }
        EXPECT_THROW(CMSpectral(JSONItem(parsed)), rt::RuntimeException);
    }
}

// The item form checks kinds. String coordinates, a set member that is not an object and an array
// element that is not an object raise TypeMismatchException, while null coordinates count as
// missing.
TEST_F(JSONForms, ItemFormRejectsCoordinatesAndMembersThatAreNotItems) {
    EXPECT_THROW(CMSpectral(JSONItem(Json::parse(R"({"Coordinates":"0.5"})"))), rt::TypeMismatchException);
    EXPECT_THROW(SpectralSet(JSONItem(Json::parse(R"({"M0":7})"))), rt::TypeMismatchException);
    EXPECT_THROW(SpectralSet::FromArrayJSON(JSONItem(Json::parse(R"([{},3])"))), rt::TypeMismatchException);
    EXPECT_THROW(CMSpectral(JSONItem(Json::parse(R"({"Coordinates":null})"))), InvalidChannelIndexException);
    // The node form has no such checks: Coordinates of another kind, null included, hold no values.
    EXPECT_TRUE(CMSpectral(Json::parse(R"({"Coordinates":"0.5"})")).GetCoordinates().empty());
    EXPECT_TRUE(CMSpectral(Json::parse(R"({"Coordinates":null})")).GetCoordinates().empty());
}

// A member name the set does not know ("X") is skipped. A curve is filed under its member name,
// here M1, even though its own mode says M3.
TEST_F(JSONForms, SetReadersFileCurvesUnderTheirMemberNames) {
    const Json parsed =
        Json::parse(R"({"X":{"Coordinates":[9]},"M1":{"MeasurementMode":"M3","Coordinates":[0.5]}})");
    for (const SpectralSet& set : {SpectralSet(parsed), SpectralSet(JSONItem(parsed))}) {
        EXPECT_FALSE(set.M0);
        ASSERT_TRUE(set.M1);
        EXPECT_EQ(set.M1->MeasurementMode, "M3");
        EXPECT_FALSE(set.M2);
        EXPECT_FALSE(set.M3);
    }
}

// All three array readers refuse an object with error -6 and the same text.
TEST_F(JSONForms, ArrayReadersOfSetsRejectWhatIsNotAnArray) {
    const Json object = Json::parse(R"({"M0":{"Coordinates":[1]}})");
    for (int itemForm = 0; itemForm < 3; ++itemForm) {
        try {
            if (itemForm == 0) SpectralSet::FromArrayJSONMBS(object);
            if (itemForm == 1) SpectralSet::FromArrayJSON(JSONItem(object));
            // The item list writer given no sets returns a fresh item, which is not an array.
            if (itemForm == 2) SpectralSet::FromArrayJSON(SpectralSet::toJSON(SpectralSetList{}));
            FAIL() << "no error";
        } catch (const rt::RuntimeException& e) {
            EXPECT_EQ(e.ErrorNumber, -6);
            EXPECT_EQ(e.Message, "ArrayJSON is not an array");
        }
    }
    // An empty array is accepted and reads as an empty list.
    EXPECT_TRUE(SpectralSet::FromArrayJSONMBS(Json::array()).empty());
    EXPECT_TRUE(SpectralSet::FromArrayJSON(JSONItem(Json::array())).empty());
}

// The item form writes Coordinates before ColorSpace and ChannelCount, unlike the node form.
TEST_F(JSONForms, ItemFormPutsCoordinatesThird) {
    EXPECT_EQ(Curve({0.5, 0.25}, "M0")->toJSON().ToString(),
              R"({"MeasurementMode":"M0","Special":"","Coordinates":[0.5,0.25],"ColorSpace":"Spectral",)"
              R"("ChannelCount":2})");
    // A set with M0 and M2 and no M1 or M3 goes through the item list writer and reader, and the
    // absent members stay absent.
    SpectralSet set(Curve({1}, "M0"), nullptr, Curve({2}, "M2"), nullptr);
    const JSONItem list = SpectralSet::toJSON({std::make_shared<SpectralSet>(set)});
    ASSERT_TRUE(list.IsArray());
    const SpectralSetList read = SpectralSet::FromArrayJSON(list);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0]->M0 && read[0]->M2);
    EXPECT_FALSE(read[0]->M1 || read[0]->M3);
    EXPECT_EQ(read[0]->M2->GetCoordinates(), std::vector<double>{2});
}

// The same list written and read in each form keeps its order and each curve's values.
TEST_F(JSONForms, ListsOfCurvesReadBackInOrder) {
    const CMSpectralList curves = {Curve({1}, "M0"), Curve({2, 3}, "M1")};
    const CMSpectralList fromNode = CMSpectral::FromArrayJSONMBS(CMSpectral::toJSONMBS(curves));
    const CMSpectralList fromItem = CMSpectral::FromArrayJSON(CMSpectral::toJSON(curves));
    for (const CMSpectralList& read : {fromNode, fromItem}) {
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0]->MeasurementMode, "M0");
        EXPECT_EQ(read[1]->GetCoordinates(), (std::vector<double>{2, 3}));
    }
}

// A null element raises NilObjectException whether it comes first or after a curve.
TEST_F(JSONForms, NoneElementsRaiseTheNilObjectError) {
    EXPECT_THROW(CMSpectral::toJSONMBS({nullptr}), rt::NilObjectException);
    EXPECT_THROW(CMSpectral::toJSON({Curve({1}, "M0"), nullptr}), rt::NilObjectException);
    EXPECT_THROW(SpectralSet::toJSONMBS({nullptr}), rt::NilObjectException);
    EXPECT_THROW(SpectralSet::toJSON({nullptr}), rt::NilObjectException);
}

// The look-ups return the default for a missing member, for a name that differs in case ("A") and
// for a node that is not an object. LookUpJSON returns the address of the member node itself, so
// the pointer equals &node["n"].
TEST(JSONMBSModule, LookUpsGiveTheDefaultForMissingMembers) {
    const Json node = Json::parse(R"({"a":"x","n":{"k":1}})");
    EXPECT_EQ(JSONMBSModule::LookUpString(node, "a", "d"), "x");
    EXPECT_EQ(JSONMBSModule::LookUpString(node, "A", "d"), "d");
    EXPECT_EQ(JSONMBSModule::LookUpJSON(node, "n", nullptr), &node["n"]);
    EXPECT_EQ(JSONMBSModule::LookUpJSON(node, "m", &node), &node);
    EXPECT_EQ(JSONMBSModule::LookUpString(Json::array({1}), "a", "d"), "d");
}

}  // namespace
