// The data model after main has returned, during static destruction. A global made before the
// program's first curve is destroyed after everything that first curve brought into being (the
// calculation queue, the weight tables, the colour space names, the sRGB transform), so all of
// them must outlive every global: curves kept in globals are freed then, and a global's destructor
// may still build curves and convert colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "model/CMColorUtility.h"
#include "model/CMSpectral.h"

namespace {

// Made (empty) before main, so before any curve of the run.
std::shared_ptr<CMSpectral> gKept;

enum class Kept { Queued, QueuedWithHandler, AnnouncedWithHandler };

struct StaticCase {
    const char* name;
    Kept kept;
};

void PrintTo(const StaticCase& c, std::ostream* os) { *os << c.name; }

class StaticCurves : public testing::TestWithParam<StaticCase> {};

// Each case runs in a fresh process of its own (the death test's threadsafe style starts the
// program again), so its curve is that process's first and the queue is made after the global.
TEST_P(StaticCurves, AreFreedSafelyAfterMainHasReturned) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Kept kept = GetParam().kept;
    EXPECT_EXIT(
        {
            gKept = std::make_shared<CMSpectral>(std::vector<double>(36, 0.5), "M0", "");
            if (kept != Kept::Queued) gKept->SetInitializedHandler([] {});
            if (kept == Kept::AnnouncedWithHandler) CMSpectral::RunPendingCalculations();
            // Ends the way a return from main does: the globals' destructors run.
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Globals, StaticCurves,
                         testing::Values(StaticCase{"Queued", Kept::Queued},
                                         StaticCase{"QueuedWithHandler", Kept::QueuedWithHandler},
                                         StaticCase{"AnnouncedWithHandler", Kept::AnnouncedWithHandler}),
                         [](const auto& info) { return info.param.name; });

// What one use of the data model gives: a curve's L*a*b*, its sRGB (both ways) and a CIEDE2000.
struct ModelResults {
    double lab[3] = {};
    double rgb[3] = {};
    uint8_t convertedRGB[3] = {};
    double deltaE = 0;
    bool operator==(const ModelResults&) const = default;
};

ModelResults UseTheModel() {
    ModelResults results;
    const auto curve = std::make_shared<CMSpectral>(std::vector<double>(31, 0.5), "M0", "");
    const CMLab lab = curve->ToLab();
    for (int i = 0; i < 3; ++i) results.lab[i] = lab.GetCoordinates()[i];
    const CMRGB rgb = CMColorUtility::Lab2sRGB(lab);
    for (int i = 0; i < 3; ++i) results.rgb[i] = rgb.GetCoordinates()[i];
    CMColorUtility::ConvertLabTosRGB(results.lab, results.convertedRGB);
    results.deltaE = CMColorUtility::DeltaE2000(lab, CMLab(60, 0, 0, "D50", 2), 1, 1, 1);
    return results;
}

// Made before main; uses the model again in its destructor, after main has returned, once armed.
struct UserAfterMain {
    bool armed = false;
    ModelResults expected;
    ~UserAfterMain() {
        if (!armed) return;
        // No test framework here any more: a wrong result is told by the exit status.
        if (!(UseTheModel() == expected)) std::_Exit(3);
    }
} gUserAfterMain;

// In a fresh process, as above: the model's statics are made by the first use, after the global.
TEST(ModelAfterMain, BuildsCurvesAndConvertsColoursInAGlobalsDestructor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            gUserAfterMain.expected = UseTheModel();
            CMSpectral::RunPendingCalculations();
            gUserAfterMain.armed = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
