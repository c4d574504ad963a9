// Curves kept in globals are freed after main has returned, during static destruction. A global
// made before the program's first curve is destroyed after everything that first curve brought
// into being, the calculation queue included, so the queue must outlive every curve.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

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

}  // namespace
