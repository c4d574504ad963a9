// The patch-list reader, checked against the whole tree of the list, and the patch it hands each
// member to.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "i1io_helper/PatchListReader.h"
#include "i1io_helper/RZTPatch.h"
#include "runtime/Errors.h"
#include "tests/i1io/PatchListTree.h"

namespace {

using i1io_tests::ReadPatchList;

// The ids of the patches the compact reader finds, in order.
std::vector<std::string> PatchIds(const std::string& text) {
    // Collects the ids in the order ReadPatches returns them, so a test can compare them with the
    // key order of the whole tree.
    std::vector<std::string> ids;
    for (const i1io::PatchEntry& entry : i1io::ReadPatches(text)) ids.push_back(entry.id);
    return ids;
}

// Each text, including repeated names, nested arrays, a top-level array, a bare string, a number
// beyond 64 bits and the empty object, must give the same serialized tree as JSONNode::parse.
TEST(PatchListTree, GivesWhatAnOrderedParseGives) {
    const std::vector<std::string> texts = {
        R"({"z": {"X": 1, "Y": 2}, "a": {"X": 3.5, "Y": -4, "rgb": "#FF8800", "name": "n"}})",
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"p": {"X": 1, "X": 2, "list": [1, [2, {"k": null}], true, "t"], "o": {}}})",
        R"([1, {"b": 1, "a": 2}])",
        R"("text")",
        R"(12345678901234567890)",
        "{}",
    };
    // Comparing dump() texts also checks member order, not only equal contents.
    for (const std::string& text : texts) {
        EXPECT_EQ(ReadPatchList(text).dump(), JSONNode::parse(text).dump()) << text;
    }
}

// Builds ids p39 down to p0 with X from 0 to 39, then repeats p39 with X 100, so 41 members are
// written but only 40 names exist.
TEST(PatchListReader, ManyMembersKeepTheirOrderAndTheLastValueOfARepeatedName) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) {
        text += "\"p" + std::to_string(39 - i) + "\": {\"X\": " + std::to_string(i) + "},";
    }
    // The repeated p39 closes the object; its value must replace the first one while p39 keeps its
    // first place.
    text += "\"p39\": {\"X\": 100}}";
    const JSONNode list = ReadPatchList(text);
    EXPECT_EQ(list.dump(), JSONNode::parse(text).dump());
    ASSERT_EQ(list.size(), 40u);
    // p39 stays first even though its value came last: position from the first occurrence, value
    // from the last.
    EXPECT_EQ(list.begin().key(), "p39");
    EXPECT_EQ(list.begin().value(), JSONNode({{"X", 100}}));

    std::vector<std::string> ids;
    for (const auto& [id, value] : list.items()) ids.push_back(id);
    // The compact reader must list the ids in the same order as the tree's items().
    EXPECT_EQ(PatchIds(text), ids);
    const i1io::PatchList patches = i1io::ReadPatches(text);
    // The first patch is p39 with the replaced X of 100; the last is p0, written at i = 39, so its
    // X is 39.
    EXPECT_EQ(patches[0].x, 100);
    EXPECT_EQ(patches[patches.size() - 1].x, 39);
}

TEST(PatchListReader, BlankTextIsTheEmptyObject) {
    // Empty text, a single blank, and a mix of blank characters must all read as an empty object,
    // not as a syntax error.
    for (const char* text : {"", " ", " \t\r\n "}) {
        EXPECT_EQ(ReadPatchList(text), JSONNode::object());
        EXPECT_TRUE(i1io::ReadPatches(text).empty());
    }
}

TEST(PatchListReader, RefusedTextsRaiseTheReadersDescription) {
    // Each text is refused for a different reason: an unclosed object, data after the value, a
    // number beyond the range of a double, a string holding a byte the reader refuses, and a
    // truncated literal.
    for (const char* text : {"{x", "{\"a\": 1} 2", "{\"a\": 1e400}", "{\"a\": \"\xff\"}", "nul"}) {
        // Both readers are wrapped as std::function so that the same refusal check runs on each of
        // them.
        for (const auto& read : {std::function<void()>([&] { ReadPatchList(text); }),
                                 std::function<void()>([&] { i1io::ReadPatches(text); })}) {
            try {
                read();
                // Reached only if read() returned, which means a text that should be refused was
                // accepted.
                ADD_FAILURE() << text;
            } catch (const i1io::PatchListSyntaxError& error) {
                // rfind with position 0 is a starts-with test: the message must keep the JSON
                // library's own description prefix.
                EXPECT_EQ(std::string(error.what()).rfind("[json.exception.", 0), 0u) << error.what();
            }
        }
    }
}

TEST(PatchListReader, DeepNestingNeedsNoDeepCallStack) {
    // 100000 nested arrays; a reader that recursed once per level could exhaust the call stack at
    // this depth.
    const size_t depth = 100000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_TRUE(ReadPatchList(nested).is_array());
    // The compact reader must skip the whole nested value of "deep" and still find the member
    // after it.
    EXPECT_EQ(PatchIds("{\"deep\": " + nested + ", \"p\": {\"X\": 1}}"),
              (std::vector<std::string>{"deep", "p"}));
}

// The compact reader keeps what the scan reads of every member: the same patches, in the same
// order, with the same coordinates (or the same refusal) as the whole tree gives.
TEST(PatchListReader, PatchesKeepWhatTheScanReadsOfTheWholeTree) {
    // The texts cover members that are not objects, repeated names, nested X values, string and
    // boolean coordinates, numbers beyond float range, escapes and odd spacing.
    const std::vector<std::string> texts = {
        R"({"z": {"X": 1, "Y": 2.5}, "a": {"X": -3, "rgb": "#FF8800", "name": "n", "deep": {"X": [9]}}})",
        R"({"a": {"X": 1, "Y": 1}, "b": 5, "a": {"Y": 7, "Y": 8}, "c": null, "d": [1, {"X": 2}]})",
        R"({"p": {"X": "10", "Y": {"k": [1]}}, "q": {"X": true, "Y": 12345678901234567890}})",
        R"({"far": {"X": 1e39, "Y": -20}})",
        "{}",
        // Names and texts the reader has to step over exactly: escapes, a quote and brackets
        // inside strings, one name written two ways, blanks everywhere and a byte-order mark.
        R"({"a\"}": {"X": "}\"{[", "Y": 2}, "\u0062": {"X": 3}, "b": {"\u0058": 4}, "c\\": {"Y": [{"X": 1}]}})",
        "\xEF\xBB\xBF \t{ \r\n\"p\" \n: \t{ \"X\" :1 , \"Y\":\n-2 } ,\"q\":true\n}\n ",
        // Numbers as the JSON reader reads them: an integer zero has no sign.
        R"({"a": {"X": -0, "Y": -0.0}, "b": {"X": 1e-400, "Y": 123456789012345678901234}, "c": {"X": -1.5E3, "Y": 0.1}})",
    };
    // Renders one member as "id: X Y", using std::to_string with six decimals. A coordinate that
    // throws becomes "not a number", and a value RZTPatch refuses becomes "not an object", so both
    // readers can be compared as plain text.
    const auto describe = [](const JSONNode& value, const std::string& id) {
        try {
            const i1io::RZTPatch patch(value, id);
            std::string text = id + ":";
            // X and Y are read separately, so one bad coordinate does not hide the other.
            for (const auto& read : {std::function<double()>([&] { return patch.X(); }),
                                     std::function<double()>([&] { return patch.Y(); })}) {
                try {
                    text += " " + std::to_string(read());
                } catch (const rt::TypeMismatchException&) {
                    text += " not a number";
                }
            }
            return text;
        } catch (const rt::TypeMismatchException&) {
            return id + ": not an object";
        }
    };
    for (const std::string& text : texts) {
        std::vector<std::string> expected;
        const JSONNode tree = ReadPatchList(text);
        // The whole tree gives the reference descriptions, in member order and with the last value
        // of any repeated name.
        for (const auto& [id, value] : tree.items()) expected.push_back(describe(value, id));
        std::vector<std::string> read;
        for (const i1io::PatchEntry& entry : i1io::ReadPatches(text))
            read.push_back(describe(entry.Value(), entry.id));
        EXPECT_EQ(read, expected) << text;
    }
    // Blank text gives no patches, while a top-level array is a type error rather than a syntax
    // error, and an overflowing number is a syntax error.
    EXPECT_TRUE(i1io::ReadPatches(" \n ").empty());
    EXPECT_THROW(i1io::ReadPatches("[1]"), rt::TypeMismatchException);
    EXPECT_THROW(i1io::ReadPatches("{\"a\": 1e400}"), i1io::PatchListSyntaxError);
}

TEST(RZTPatch, PropertiesReadTheObject) {
    const i1io::RZTPatch patch(
        JSONNode::parse(R"({"X": 110.2, "Y": -995, "name": "White", "rgb": "#FF8800"})"), "id-1");
    // The id comes from the constructor argument, not from the object.
    EXPECT_EQ(patch.ID(), "id-1");
    EXPECT_EQ(patch.X(), 110.2);
    EXPECT_EQ(patch.Y(), -995);
    EXPECT_FALSE(patch.PointInvalid());
    // Point() holds float coordinates, so it is compared with 110.2f rather than the double 110.2.
    EXPECT_EQ(patch.Point().X, 110.2f);
    EXPECT_EQ(patch.Name(), "White");
    EXPECT_EQ(patch.RGBColor(), (CMColor32{0xFF, 0x88, 0x00, 0x00}));

    const i1io::RZTPatch bare(JSONNode::object(), "bare");
    // A missing coordinate reads as -1000, and PointInvalid reports it as invalid.
    EXPECT_EQ(bare.X(), -1000);
    EXPECT_EQ(bare.Y(), -1000);
    EXPECT_TRUE(bare.PointInvalid());
    EXPECT_EQ(bare.Name(), "");
    // A missing "rgb" gives {0, 0, 0, 0xFF}, the same as an empty rgb text in ColourTexts.
    EXPECT_EQ(bare.RGBColor(), (CMColor32{0, 0, 0, 0xFF}));

    // Beyond the table's float range a coordinate counts as absent.
    const i1io::RZTPatch far(JSONNode::parse(R"({"X": 1e39, "Y": -3.5e38})"), "far");
    // 1e39 is above the largest float (about 3.4e38), and -3.5e38 is below the lowest, so both
    // read as -1000.
    EXPECT_EQ(far.X(), -1000);
    EXPECT_EQ(far.Y(), -1000);
    EXPECT_TRUE(far.PointInvalid());
    const i1io::RZTPatch edge(JSONNode::parse(R"({"X": 3.4e38, "Y": -3.4e38})"), "edge");
    // 3.4e38 is still within float range, so it is kept as written.
    EXPECT_EQ(edge.X(), 3.4e38);
    EXPECT_FALSE(edge.PointInvalid());
}

TEST(RZTPatch, ColourTexts) {
    // Each rgb text is paired with the colour RGBColor must return for it.
    struct Case {
        const char* rgb;
        CMColor32 color;
    };
    const std::vector<Case> cases = {
        {"", {0, 0, 0, 0xFF}},
        {"#", {0, 0, 0, 0}},
        {"#80112233", {0x11, 0x22, 0x33, 0x80}},
        {"#1FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"258", {0, 1, 2, 0}},
        {"12#FF", {0, 0, 12, 0}},
        {"#12345678901234567", {0, 0, 0, 0}},
        {"#xyz", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each patch holds only "rgb", so the colour is the only thing that varies between cases.
        const i1io::RZTPatch patch(JSONNode{{"rgb", c.rgb}}, "p");
        EXPECT_EQ(patch.RGBColor(), c.color) << c.rgb;
    }
}

TEST(RZTPatch, MadeFromANameAndAPoint) {
    // Built from a name and a point rather than from JSON, with float coordinates.
    const i1io::RZTPatch patch("Cyan", i1io::i1IODevice::PointXY{12.5f, 40.0f}, "c");
    // JS() lists name, X, Y in that order, and the float 40.0f is serialized as 40.0.
    EXPECT_EQ(patch.JS().dump(), R"({"name":"Cyan","X":12.5,"Y":40.0})");
    EXPECT_EQ(patch.ID(), "c");
}

TEST(RZTPatch, ValuesOfTheWrongTypeAreRefused) {
    // A number or an array is refused when the patch is constructed.
    EXPECT_THROW(i1io::RZTPatch(JSONNode(5), "p"), rt::TypeMismatchException);
    EXPECT_THROW(i1io::RZTPatch(JSONNode::array(), "p"), rt::TypeMismatchException);
    // A string or a null coordinate is accepted at construction and refused only when X() or Y()
    // reads it.
    const i1io::RZTPatch text(JSONNode::parse(R"({"X": "10", "Y": null})"), "p");
    EXPECT_THROW(text.X(), rt::TypeMismatchException);
    EXPECT_THROW(text.Y(), rt::TypeMismatchException);
}

}  // namespace
