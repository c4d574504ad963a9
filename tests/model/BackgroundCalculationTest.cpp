#include <gtest/gtest.h>
#include <lcms2.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "model/CMColorUtility.h"
#include "model/CMSpectral.h"
#include "runtime/Errors.h"
#include "runtime/EventLoop.h"
#include "tests/model/FlatCurve.h"
#include "tests/model/FreshProcess.h"

namespace {

// Each test runs the queued calculations the way a helper does: through the main event loop.
void RunLoop() { rt::EventLoop::Main().ProcessEvents(0); }

class BackgroundCalculation : public testing::Test {
  protected:
    void TearDown() override {
        CMSpectral::RunPendingCalculations();
        CMColorUtility::SetLabTosRGBTransform(CMColorUtility::CreateLabTosRGBTransform());
    }
};

TEST_F(BackgroundCalculation, ConstructorReturnsBeforeAnyConversion) {
    const auto curve = Curve(0.5);
    EXPECT_EQ(curve->LABValue(), nullptr);
    EXPECT_EQ(curve->sRGBValue(), nullptr);
    EXPECT_EQ(curve->ColorValue(), CMColor32{});
    EXPECT_FALSE(curve->Initialized());
}

TEST_F(BackgroundCalculation, StoresAllResultsAndAnnouncesOnceWithATransform) {
    ASSERT_NE(CMColorUtility::LabTosRGBTransform(), nullptr);
    const auto curve = Curve(0.5);
    int announcements = 0;
    bool initializedWhenAnnounced = false;
    curve->SetInitializedHandler([&] {
        ++announcements;
        initializedWhenAnnounced = curve->Initialized();
    });
    RunLoop();
    RunLoop();
    CMSpectral::RunPendingCalculations();
    EXPECT_EQ(announcements, 1);
    EXPECT_TRUE(initializedWhenAnnounced);

    const CMLab expectedLab = curve->ToLab();
    ASSERT_NE(curve->LABValue(), nullptr);
    EXPECT_EQ(curve->LABValue()->GetCoordinates(), expectedLab.GetCoordinates());

    const double input[3] = {expectedLab.L(), expectedLab.a(), expectedLab.b()};
    uint8_t output[3] = {};
    cmsDoTransform(CMColorUtility::LabTosRGBTransform(), input, output, 1);
    const auto rgb = curve->sRGBValue();
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->ColorSpace(), "RGB");
    EXPECT_EQ(rgb->RGBSpace(), "sRGB");
    EXPECT_EQ(rgb->GetCoordinates(),
              (std::vector<double>{double(output[0]), double(output[1]), double(output[2])}));
    EXPECT_EQ(curve->ColorValue(), (CMColor32{output[0], output[1], output[2], 0}));
    // A mid grey reflector is a mid grey: the transform really is L*a*b* to sRGB.
    EXPECT_NEAR(output[0], 188, 3);
    EXPECT_NEAR(output[1], output[0], 1);
    EXPECT_NEAR(output[2], output[0], 1);
}

TEST_F(BackgroundCalculation, WithoutATransformKeepsOnlyTheLabValue) {
    CMColorUtility::SetLabTosRGBTransform(nullptr);
    EXPECT_EQ(CMColorUtility::LabTosRGBTransform(), nullptr);
    EXPECT_THROW(CMColorUtility::Lab2sRGB(CMLab(50, 0, 0, "D50", 2)), rt::NilObjectException);
    const auto curve = Curve(0.25);
    int announcements = 0;
    curve->SetInitializedHandler([&] { ++announcements; });
    RunLoop();
    ASSERT_NE(curve->LABValue(), nullptr);
    EXPECT_EQ(curve->LABValue()->GetCoordinates(), curve->ToLab().GetCoordinates());
    EXPECT_EQ(curve->sRGBValue(), nullptr);
    EXPECT_EQ(curve->ColorValue(), CMColor32{});
    EXPECT_FALSE(curve->Initialized());
    EXPECT_EQ(announcements, 0);
}

TEST_F(BackgroundCalculation, SkipsCurvesFreedBeforeTheirTurn) {
    bool announced = false;
    {
        const auto curve = Curve(0.5);
        curve->SetInitializedHandler([&] { announced = true; });
    }
    RunLoop();
    EXPECT_FALSE(announced);

    // Freed by the handler of a curve ahead of it in the same batch.
    const auto first = Curve(0.5);
    auto second = Curve(0.4);
    const auto third = Curve(0.6);
    bool secondAnnounced = false;
    int thirdAnnounced = 0;
    first->SetInitializedHandler([&] { second.reset(); });
    second->SetInitializedHandler([&] { secondAnnounced = true; });
    third->SetInitializedHandler([&] { ++thirdAnnounced; });
    RunLoop();
    EXPECT_EQ(second, nullptr);
    EXPECT_FALSE(secondAnnounced);
    EXPECT_EQ(thirdAnnounced, 1);
}

TEST_F(BackgroundCalculation, HandlerMayFreeItsOwnCurveOrFail) {
    auto holder = std::make_shared<std::shared_ptr<CMSpectral>>(Curve(0.5));
    int freed = 0;
    (*holder)->SetInitializedHandler([holder, &freed] {
        holder->reset();
        ++freed;
    });
    const auto failing = Curve(0.3);
    failing->SetInitializedHandler([] { throw std::runtime_error("handler failure"); });
    const auto after = Curve(0.7);
    int afterAnnounced = 0;
    after->SetInitializedHandler([&] { ++afterAnnounced; });
    RunLoop();
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(*holder, nullptr);
    EXPECT_TRUE(failing->Initialized());
    EXPECT_EQ(afterAnnounced, 1);
}

// A handler that holds its own curve is let go once the calculation is over, with the event raised
// (a transform) or not (none), or at once when it is attached after a calculation that found no
// transform: nothing else holds the curve then, so it is freed.
TEST_F(BackgroundCalculation, AHandlerHoldingItsOwnCurveIsReleasedWhenTheCalculationIsOver) {
    enum When { kWithTransform, kWithoutTransform, kAfterACalculationWithout };
    for (const When when : {kWithTransform, kWithoutTransform, kAfterACalculationWithout}) {
        SCOPED_TRACE(when);
        CMColorUtility::SetLabTosRGBTransform(
            when == kWithTransform ? CMColorUtility::CreateLabTosRGBTransform() : nullptr);
        auto curve = Curve(0.5);
        if (when == kAfterACalculationWithout) RunLoop();
        const std::weak_ptr<CMSpectral> alive = curve;
        int announced = 0;
        curve->SetInitializedHandler([curve, &announced] { announced += curve->Initialized() ? 1 : 100; });
        curve.reset();
        EXPECT_EQ(alive.expired(), when == kAfterACalculationWithout);
        RunLoop();
        EXPECT_EQ(announced, when == kWithTransform ? 1 : 0);
        EXPECT_TRUE(alive.expired());
    }
}

// Freed one inside the other, a chain this long would use up the stack. Its curves hold no values,
// which keeps building it quick.
TEST_F(BackgroundCalculation, AChainOfQueuedCurvesEachHeldByTheHandlerBeforeIsFreed) {
    ExpectInFreshProcess([] {
        constexpr int kLinks = 100000;
        const auto emptyCurve = [] { return std::make_shared<CMSpectral>(std::vector<double>{}, "M0", ""); };
        auto first = emptyCurve();
        std::shared_ptr<CMSpectral> link = first;
        for (int i = 1; i < kLinks; ++i) {
            auto next = emptyCurve();
            link->SetInitializedHandler([next] {});
            link = std::move(next);
        }
        const std::weak_ptr<CMSpectral> last = link;
        link.reset();
        first.reset();
        return last.expired();
    });
}

// The transform is handed three doubles and gives three bytes: one of other formats would read or
// write past them, so it is refused and the one in use stays.
TEST_F(BackgroundCalculation, ATransformOfOtherFormatsIsRefused) {
    const cmsHTRANSFORM inUse = CMColorUtility::LabTosRGBTransform();
    ASSERT_NE(inUse, nullptr);
    const double expected = CMColorUtility::Lab2sRGB(CMLab(50, 0, 0, "D50", 2)).Red();
    const struct {
        cmsUInt32Number input, output;
    } formats[] = {{TYPE_Lab_DBL, TYPE_RGBA_16}, {TYPE_Lab_16, TYPE_RGB_8}, {TYPE_Lab_DBL, TYPE_BGR_8}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.output);
        cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        const cmsHTRANSFORM other =
            cmsCreateTransform(lab, f.input, srgb, f.output, INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsCloseProfile(lab);
        cmsCloseProfile(srgb);
        ASSERT_NE(other, nullptr);
        EXPECT_THROW(CMColorUtility::SetLabTosRGBTransform(other), rt::TypeMismatchException);
        EXPECT_EQ(CMColorUtility::LabTosRGBTransform(), inUse);
        EXPECT_EQ(CMColorUtility::Lab2sRGB(CMLab(50, 0, 0, "D50", 2)).Red(), expected);
        cmsDeleteTransform(other);
    }
}

// Overrides of RaiseInitialized run where another thread could change the handler: the results are
// stored (Initialized() reads true) and the event is not raised yet. The event still goes to the
// handler attached when the results were stored, and to it alone.
class ChangingCurve : public CMSpectral {
  public:
    explicit ChangingCurve(std::function<void(CMSpectral&)> change)
        : CMSpectral(std::vector<double>(36, 0.5), "M0", ""), mChange(std::move(change)) {}
    void RaiseInitialized() override {
        initializedBeforeTheEvent = Initialized();
        mChange(*this);
        CMSpectral::RaiseInitialized();
    }
    bool initializedBeforeTheEvent = false;

  private:
    std::function<void(CMSpectral&)> mChange;
};

TEST_F(BackgroundCalculation, AHandlerChangedOnceInitializedReadsTrueHasNoPartInTheEvent) {
    int first = 0, later = 0;
    const struct {
        const char* name;
        std::function<void(CMSpectral&)> change;
    } changes[] = {
        {"replaced", [&](CMSpectral& curve) { curve.SetInitializedHandler([&] { ++later; }); }},
        {"cleared", [](CMSpectral& curve) { curve.SetInitializedHandler(nullptr); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        first = later = 0;
        const auto curve = std::make_shared<ChangingCurve>(change.change);
        curve->SetInitializedHandler([&] { ++first; });
        RunLoop();
        EXPECT_TRUE(curve->initializedBeforeTheEvent);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(later, 0);
    }
}

// An override that runs the queued calculations before raising its own event, where a handler
// frees the overriding curve: the curve is freed on the thread that announces it, which must not
// wait for that announcement. It looks at nothing of its curve after the calculations have run.
class RunningFirstCurve : public CMSpectral {
  public:
    explicit RunningFirstCurve(std::function<void()> first)
        : CMSpectral(std::vector<double>(36, 0.5), "M0", ""), mFirst(std::move(first)) {}
    ~RunningFirstCurve() override { *mFreed = true; }
    void RaiseInitialized() override {
        const std::shared_ptr<bool> freed = mFreed;
        mFirst();
        CMSpectral::RunPendingCalculations();
        if (!*freed) CMSpectral::RaiseInitialized();
    }

  private:
    std::shared_ptr<bool> mFreed = std::make_shared<bool>(false);
    std::function<void()> mFirst;
};

TEST_F(BackgroundCalculation, AnOverrideMayRunTheQueueWhoseHandlerFreesItsCurve) {
    ExpectInFreshProcess([] {
        bool passed = true;
        for (const bool freeIt : {false, true}) {
            std::shared_ptr<CMSpectral> keeper, nested;
            int events = 0;
            auto curve = std::make_shared<RunningFirstCurve>([&] {
                nested = Curve(0.4);
                nested->SetInitializedHandler([&] {
                    if (freeIt) keeper.reset();
                });
            });
            curve->SetInitializedHandler([&] { ++events; });
            keeper = curve;
            const std::weak_ptr<CMSpectral> alive = curve;
            curve.reset();
            CMSpectral::RunPendingCalculations();
            passed =
                passed && alive.expired() == freeIt && events == (freeIt ? 0 : 1) && nested->Initialized();
        }
        return passed;
    });
}

TEST_F(BackgroundCalculation, CurvesBuiltInsideAHandlerAreCalculatedToo) {
    std::shared_ptr<CMSpectral> inner;
    const auto outer = Curve(0.5);
    outer->SetInitializedHandler([&] { inner = Curve(0.2); });
    CMSpectral::RunPendingCalculations();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->Initialized());
}

// Each link of a chain waits for the next event processing, so one processing stays short.
TEST_F(BackgroundCalculation, AChainOfCurvesBuiltByHandlersAdvancesOneLinkPerEventProcessing) {
    constexpr int kLinks = 1000;
    std::vector<std::shared_ptr<CMSpectral>> chain;
    int announced = 0;
    std::function<void()> buildNext = [&] {
        ++announced;
        if (chain.size() == kLinks) return;
        chain.push_back(Curve(0.5));
        chain.back()->SetInitializedHandler(buildNext);
    };
    buildNext();
    announced = 0;
    RunLoop();
    EXPECT_EQ(announced, 1);
    RunLoop();
    EXPECT_EQ(announced, 2);
    // Code without a loop still gets the whole chain from one call.
    CMSpectral::RunPendingCalculations();
    EXPECT_EQ(announced, kLinks);
    EXPECT_TRUE(chain.back()->Initialized());
}

TEST_F(BackgroundCalculation, RaiseInitializedWithoutHandlerDoesNothing) {
    const auto curve = Curve(0.5);
    EXPECT_NO_THROW(curve->RaiseInitialized());
    int calls = 0;
    curve->SetInitializedHandler([&] { ++calls; });
    curve->RaiseInitialized();
    EXPECT_EQ(calls, 1);
}

}  // namespace
