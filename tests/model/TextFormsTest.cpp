/*
 * Tests how curves and spectral sets are written as text and read back. A curve is written as its
 * mode followed by its values, a set joins its filled curves with ';', and lists join their items
 * with '|'. The readers split these forms, file set parts by mode and log their counts to stderr.
 * A shared table of readers checks that every text and JSON entry point refuses a number beyond
 * the double range with OutOfBoundsException.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/CMLab.h"
#include "model/JSONForms.h"
#include "model/SpectralSet.h"
#include "runtime/Errors.h"

namespace {

std::shared_ptr<CMSpectral> PaperCurve(std::vector<double> values, std::string mode) {
    return std::make_shared<CMSpectral>(values, mode, "Paper");
}

class TextForms : public testing::Test {
  protected:
    void TearDown() override { CMSpectral::RunPendingCalculations(); }
};

TEST_F(TextForms, CurveTextIsModeThenValues) {
    const auto curve = PaperCurve({0.5, 0.25}, "M0");
    EXPECT_EQ(curve->toFullString(", "), "M0, 0.5, 0.25");
    EXPECT_EQ(curve->toFullString("|"), "M0|0.5|0.25");
    // 0.25 with "0.0" gives "0.2": a half rounds to the even digit, as in FormatNumber.
    EXPECT_EQ(curve->toString("0.0", ";"), "M0;0.5;0.2");
    // With no values the separator still follows the mode.
    EXPECT_EQ(PaperCurve({}, "M1")->toFullString(", "), "M1, ");
    // Through the base class the curve still writes its own form.
    const CMColor& color = *curve;
    // Calls through the base class still reach the curve's own form, with the mode first.
    EXPECT_EQ(color.ToFullString(", "), "M0, 0.5, 0.25");
    EXPECT_EQ(color.ToString("0.00", " "), "M0 0.50 0.25");
}

TEST_F(TextForms, ListAndSetTexts) {
    const CMSpectralList curves = {PaperCurve({0.5, 0.25}, "M0"), PaperCurve({0.5, 0.25}, "M1")};
    // Inside each curve the separator stays ", "; the given separator only joins the curves.
    EXPECT_EQ(CMSpectral::toFullString(curves, "|"), "M0, 0.5, 0.25|M1, 0.5, 0.25");
    EXPECT_EQ(CMSpectral::toFullString({}, "|"), "");

    const auto set = std::make_shared<SpectralSet>(PaperCurve({0.5, 0.25}, "M0"), nullptr,
                                                   PaperCurve({0.4, 0.2}, "M2"), nullptr);
    // Empty slots are skipped, and the filled curves are joined by ';'.
    EXPECT_EQ(set->toFullString(", "), "M0, 0.5, 0.25;M2, 0.4, 0.2");
    EXPECT_EQ(set->toString("0.0", ", "), "M0, 0.5, 0.2;M2, 0.4, 0.2");
    EXPECT_EQ(SpectralSet().toFullString(", "), "");
    // Sets are joined with '|', each written with ", " inside. A null entry in either kind of list
    // raises NilObjectException.
    EXPECT_EQ(SpectralSet::tofullString({set, set}), "M0, 0.5, 0.25;M2, 0.4, 0.2|M0, 0.5, 0.25;M2, 0.4, 0.2");
    EXPECT_THROW(SpectralSet::tofullString({set, nullptr}), rt::NilObjectException);
    EXPECT_THROW(CMSpectral::toFullString({nullptr}, "|"), rt::NilObjectException);
}

TEST_F(TextForms, TextListConstructorTakesTheModeOutOfTheCallersArray) {
    std::vector<std::string> texts = {"M1", "0.5", "0.25"};
    // The first text becomes the mode and is erased from the caller's vector, which keeps only the
    // number texts afterwards. An empty vector has no mode and raises OutOfBoundsException.
    const CMSpectral curve(texts);
    EXPECT_EQ(curve.MeasurementMode, "M1");
    EXPECT_EQ(curve.Special, "");
    EXPECT_EQ(curve.ColorSpace(), "Spectral");
    EXPECT_EQ(curve.GetCoordinates(), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(texts, (std::vector<std::string>{"0.5", "0.25"}));
    std::vector<std::string> none;
    EXPECT_THROW(CMSpectral{none}, rt::OutOfBoundsException);
}

struct CurveTextCase {
    const char* text;
    const char* separator;
    const char* mode;
    std::vector<double> values;
};

class CurveTextReader : public testing::TestWithParam<CurveTextCase> {
  protected:
    void TearDown() override { CMSpectral::RunPendingCalculations(); }
};

TEST_P(CurveTextReader, SplitsModeAndValues) {
    const CurveTextCase& c = GetParam();
    const auto curve = CMSpectral::FromString(c.text, c.separator);
    EXPECT_EQ(curve->MeasurementMode, c.mode);
    EXPECT_EQ(curve->GetCoordinates(), c.values);
    EXPECT_EQ(curve->Special, "");
}

// A field that is empty or not a number, such as "x", reads as 0, and "1e2" reads as 100. A text
// with no separator is a mode alone.
INSTANTIATE_TEST_SUITE_P(Cases, CurveTextReader,
                         testing::Values(CurveTextCase{"M0, 0.5, 0.25", ", ", "M0", {0.5, 0.25}},
                                         CurveTextCase{"M0|0.5|x|1e2", "|", "M0", {0.5, 0, 100}},
                                         // A curve without values is written "M1, " and reads back empty.
                                         CurveTextCase{"M1, ", ", ", "M1", {}},
                                         CurveTextCase{"M2", ", ", "M2", {}},
                                         CurveTextCase{"M3, , 1", ", ", "M3", {0, 1}}));

// A number beyond the double range has no value a coordinate could hold; read as 0 it would pass
// for a measured one. One too small for a double still reads as 0.
TEST_F(TextForms, EveryReaderRefusesANumberBeyondTheDoubleRange) {
    using namespace std::string_literals;
    // Each reader wraps the number in its own format: a text list, curve text, set text read into
    // the M1 slot, a NUL-separated L*a*b* record with the number as the last coordinate, a JSON
    // node and a JSONItem.
    const struct {
        const char* name;
        std::function<std::vector<double>(const std::string&)> read;
    } readers[] = {
        {"text list",
         [](const std::string& number) {
             std::vector<std::string> texts = {"M0", "0.5", number};
             return CMSpectral(texts).GetCoordinates();
         }},
        {"curve text",
         [](const std::string& n) { return CMSpectral::FromString("M0, " + n, ", ")->GetCoordinates(); }},
        {"set text",
         [](const std::string& n) {
             return SpectralSet::FromString("M1, " + n, ", ")->M1->GetCoordinates();
         }},
        {"L*a*b* record",
         [](const std::string& n) { return CMLab("Name\0"s + "1\0"s + "2\0"s + n).GetCoordinates(); }},
        {"JSON node",
         [](const std::string& n) {
             return CMSpectral(nlohmann::ordered_json{{"Coordinates", {n}}}).GetCoordinates();
         }},
        {"JSON item",
         [](const std::string& n) {
             return CMSpectral(JSONItem(nlohmann::ordered_json{{"Coordinates", {n}}})).GetCoordinates();
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        // The refused forms include a negative overflow, one with a leading space and trailing
        // text, and a 401-digit integer with no exponent.
        for (const std::string& beyond : {"1e400"s, "-1e400"s, " 2e308x"s, "1" + std::string(400, '0')}) {
            EXPECT_THROW(reader.read(beyond), rt::OutOfBoundsException) << beyond;
        }
        const std::vector<double> tiny = reader.read("1e-400");
        ASSERT_FALSE(tiny.empty());
        EXPECT_EQ(tiny.back(), 0);
    }
    // The refusal quotes a long text cut behind a whole character, as a log entry is cut.
    try {
        readers[0].read("1" + std::string(400, '0'));
        ADD_FAILURE() << "a number beyond range was read";
    } catch (const rt::OutOfBoundsException& error) {
        // The quoted text keeps its first 40 characters, a 1 and 39 zeros, followed by the full
        // length of 401 bytes.
        EXPECT_EQ(error.Message,
                  "Number out of range: \"1" + std::string(39, '0') + " [cut: 401 bytes in all]\"");
    }
    // The text-list constructor refuses before it takes the mode out of the caller's array.
    std::vector<std::string> texts = {"M0", "1e400"};
    EXPECT_THROW(CMSpectral{texts}, rt::OutOfBoundsException);
    EXPECT_EQ(texts.size(), 2u);
}

TEST_F(TextForms, EmptyCurveTextHasNoModeToRead) {
    EXPECT_THROW(CMSpectral::FromString("", ", "), rt::OutOfBoundsException);
}

TEST_F(TextForms, SetReaderFilesPartsByModeAndLogsToTheDebugLog) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Five parts are logged, but only M0, M1 and M2 end up filled. M7 fills nothing, and M1 ends
    // with the values of the last part, "M1, 2".
    const auto set = SpectralSet::FromString("M0, 0.5, 0.25;M2, 0.4, 0.2;M7, 1;m1, 3;M1, 2", ", ");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Creating spectralset with 5 measurement modes\n");
    ASSERT_TRUE(set->M0 && set->M1 && set->M2);
    EXPECT_FALSE(set->M3);
    EXPECT_EQ(set->M0->GetCoordinates(), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(set->M1->GetCoordinates(), std::vector<double>{2});
    EXPECT_EQ(set->M2->GetCoordinates(), (std::vector<double>{0.4, 0.2}));
}

TEST_F(TextForms, ArrayReaderSplitsAtPlusNotAtTheWritersBar) {
    const std::string one = "M0, 0.5, 0.25;M2, 0.4, 0.2";
    const std::string two = "M1, 1, 2";
    // Sets are joined here with " + ", the separator the array reader splits at.
    const std::string joined = one + " + " + two;
    testing::internal::CaptureStderr();
    const SpectralSetList sets = SpectralSet::FromArrayString(joined, ", ");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]->toFullString(", "), one);
    EXPECT_EQ(sets[1]->toFullString(", "), two);
    // The reader logs the separator count and the length of the whole text, then the element
    // count, then one line per set.
    EXPECT_EQ(err, "Counted 2 element separators for string with length " + std::to_string(joined.size()) +
                       "\nCreating spectralset array with 2 elements\n"
                       "Creating spectralset with 2 measurement modes\n"
                       "Creating spectralset with 1 measurement modes\n");

    testing::internal::CaptureStderr();
    // The writer joins sets with '|', which the array reader does not split at, so its own output
    // reads back as one set.
    const SpectralSetList single = SpectralSet::FromArrayString(SpectralSet::tofullString(sets), ", ");
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(single.size(), 1u);
}

TEST_F(TextForms, ArrayReaderCountsCharactersNotBytes) {
    testing::internal::CaptureStderr();
    // The text is 11 bytes, the é taking two, but the logged length is 10, so the length counts
    // UTF-8 characters.
    SpectralSet::FromArrayString("M0, 1;\xC3\xA9, 2", ", ");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, err.find('\n')), "Counted 1 element separators for string with length 10");
}

}  // namespace
