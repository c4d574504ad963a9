#include "model/CMSpectral.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "model/CMColorUtility.h"
#include "model/CalculationQueue.h"
#include "model/CoordinateText.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"

namespace {

constexpr size_t kBands = 36;

// D50 / 2° weights, 380 nm to 730 nm in 10 nm steps.
constexpr double kWeightsX[kBands] = {0.004, 0.012, 0.06,  0.234, 0.775, 1.61,  2.453, 2.777, 2.5,
                                      1.717, 0.861, 0.283, 0.04,  0.088, 0.593, 1.59,  2.799, 4.207,
                                      5.657, 7.132, 8.54,  9.255, 9.835, 9.469, 8.009, 5.926, 4.171,
                                      2.609, 1.541, 0.855, 0.434, 0.194, 0.097, 0.05,  0.022, 0.022};
constexpr double kWeightsY[kBands] = {0,     0,     0.002, 0.006, 0.023, 0.066, 0.162, 0.313, 0.514,
                                      0.798, 1.239, 1.839, 2.948, 4.632, 6.587, 8.308, 9.197, 9.65,
                                      9.471, 8.902, 8.112, 6.829, 5.838, 4.753, 3.573, 2.443, 1.629,
                                      0.984, 0.57,  0.313, 0.158, 0.07,  0.035, 0.018, 0.008, 0.007};
constexpr double kWeightsZ[kBands] = {0.019,  0.057, 0.285, 1.113, 3.723, 7.862, 12.309, 14.647, 14.346,
                                      11.299, 7.309, 4.128, 2.466, 1.447, 0.736, 0.401,  0.196,  0.085,
                                      0.037,  0.02,  0.015, 0.01,  0.007, 0.004, 0.002,  0.001,  0,
                                      0,      0,     0,     0,     0,     0,     0,      0,      0};

// White point and the CIE 1976 function with the 16/116 offset folded in (so L needs no "- 16").
constexpr double kWhiteX = 96.422;
constexpr double kWhiteY = 100;
constexpr double kWhiteZ = 82.521;

double LabFunction(double t) {
    if (t <= 0.008856451679036) return 7.787 * t;
    return std::pow(t, 0.333333333333333) - 0.137931034482759;
}

// The weight tables and the mutex that guards their filling (the calculations read the tables
// without it: once filled, a table is never written again, since it already holds the weights).
// Never destroyed: a curve may be built and converted at any time, also by a global's destructor
// after main has returned, when tables destroyed with the other statics would be freed memory.
// Constant-initialised (empty), so a global's constructor that builds a curve before main finds
// them as well.
struct WeightTables {
    std::vector<double> x, y, z;
    std::mutex mutex;
};
union LastingWeightTables {
    constexpr LastingWeightTables() : tables() {}
    // Leaves the tables alone (see above).
    ~LastingWeightTables() {}
    WeightTables tables;
};
constinit LastingWeightTables gWeights;

// Fills the table with the weights unless it holds them already (the same values as fresh
// copies, with nothing written under a calculation reading them on another thread).
void FillTable(std::vector<double>& table, const double (&weights)[kBands]) {
    if (!std::equal(table.begin(), table.end(), std::begin(weights), std::end(weights)))
        table.assign(std::begin(weights), std::end(weights));
}

}  // namespace

constinit std::vector<double>& CMSpectral::wxD502 = gWeights.tables.x;
constinit std::vector<double>& CMSpectral::wyD502 = gWeights.tables.y;
constinit std::vector<double>& CMSpectral::wzD502 = gWeights.tables.z;

CMSpectral::CMSpectral(const std::vector<double>& values, std::string measurementMode, std::string special)
    : CMColor(values, "Spectral"), MeasurementMode(std::move(measurementMode)), Special(std::move(special)) {
    StartCalculation();
}

CMSpectral::CMSpectral(std::vector<std::string>& texts) {
    if (texts.empty()) throw rt::OutOfBoundsException();
    // Read before the caller's array is touched, so that a refused number leaves it as it was.
    Coordinates.reserve(texts.size() - 1);
    for (size_t i = 1; i < texts.size(); ++i) Coordinates.push_back(CoordinateOfText(texts[i]));
    MeasurementMode = texts.front();
    texts.erase(texts.begin());
    mSpace = Space("Spectral");
    StartCalculation();
}

CMSpectral::CMSpectral(Fields fields)
    : CMColor(std::move(fields.Values), std::move(fields.ColorSpace)),
      MeasurementMode(std::move(fields.MeasurementMode)),
      Special(std::move(fields.Special)) {
    StartCalculation();
}

CMSpectral::~CMSpectral() {
    // Acquire: a curve that the queue is done with is freed without the queue's lock, and so
    // after everything the calculation and the announcement on another thread wrote and read
    // (each ends with a release of this state).
    const uint8_t state = mState.load(std::memory_order_acquire);
    if ((state & kStageMask) == kQueued || (state & (kHasHandler | kAnnouncing)) != 0)
        CalculationQueue::Forget(*this);
}

void CMSpectral::StartCalculation() {
    bool empty = false;
    {
        std::lock_guard lock(gWeights.tables.mutex);
        empty = wxD502.empty();
    }
    if (empty) Initialize();
    CalculationQueue::Enqueue(*this);
}

void CMSpectral::Initialize() {
    std::lock_guard lock(gWeights.tables.mutex);
    FillTable(wxD502, kWeightsX);
    FillTable(wyD502, kWeightsY);
    FillTable(wzD502, kWeightsZ);
}

std::vector<double> CMSpectral::NormalizeSpectral(std::vector<double> values) {
    if (values.size() == kBands) return values;
    std::vector<double> widened(kBands, 0.0);
    if (values.size() == 31) {
        // 380 and 390 nm repeat the 400 nm value; 710 to 730 nm repeat the 700 nm value.
        widened[0] = widened[1] = values.front();
        std::copy(values.begin(), values.end(), widened.begin() + 2);
        widened[33] = widened[34] = widened[35] = values.back();
    }
    return widened;
}

void CMSpectral::LabOf(double lab[3]) const {
    std::vector<double> widened;
    const std::vector<double>* s = &Coordinates;
    if (Coordinates.size() != kBands) {
        widened = NormalizeSpectral(Coordinates);
        s = &widened;
    }
    // Sum(wyD502) and the three ArraySumProducts, fused into one pass: each sum still adds its
    // terms in index order, so the results are those of the separate functions, bit for bit (the
    // tables always have 36 elements; the bound only keeps a changed table from being overrun).
    double sumY = 0.0, productX = 0.0, productY = 0.0, productZ = 0.0;
    const double* values = s->data();
    const size_t bands = std::min({kBands, wxD502.size(), wyD502.size(), wzD502.size()});
    for (size_t k = 0; k < bands; ++k) {
        sumY = sumY + wyD502[k];
        productX = values[k] * wxD502[k] + productX;
        productY = values[k] * wyD502[k] + productY;
        productZ = values[k] * wzD502[k] + productZ;
    }
    const double X = productX / sumY * 100;
    const double Y = productY / sumY * 100;
    const double Z = productZ / sumY * 100;
    const double fx = LabFunction(X / kWhiteX);
    const double fy = LabFunction(Y / kWhiteY);
    const double fz = LabFunction(Z / kWhiteZ);
    lab[0] = 116 * fy;
    lab[1] = 500 * (fx - fy);
    lab[2] = 200 * (fy - fz);
}

CMLab CMSpectral::ToLab() const {
    double lab[3];
    LabOf(lab);
    return CMLab(lab[0], lab[1], lab[2], "D50", 2);
}

bool CMSpectral::CalculateDataHandler(bool announce) {
    // Runs once, with the queue's lock held and the handler already taken out of the curve; the
    // announcement is the queue's, after the lock.
    double lab[3];
    LabOf(lab);
    uint8_t rgb[3];
    // Without a transform the curve keeps its L*a*b* value and is never announced; this is the
    // normal state of a program that makes no transform, so nothing is reported.
    const bool converted = CMColorUtility::ConvertLabTosRGB(lab, rgb);
    // From here on the bytes are results, no longer the queue slot.
    std::copy(lab, lab + 3, mLab);
    if (converted) mColor = CMColor32{rgb[0], rgb[1], rgb[2], 0};
    // The last touch of a curve that is not to be announced: another thread may free it as soon as
    // it sees this state.
    const uint8_t state = !converted ? kLabKnown : announce ? kComplete | kAnnouncing : kComplete;
    mState.store(state, std::memory_order_release);
    return converted;
}

void CMSpectral::RaiseInitialized() {
    // A copy, so that a handler which frees this curve does not destroy itself while it runs. In
    // the queue's announcement it is the handler taken when the results were stored, which the
    // queue releases once this returns.
    const std::function<void()> handler = CalculationQueue::Handler(*this);
    if (!handler) return;
    try {
        handler();
    } catch (...) {
        // Errors of an Initialized handler are dropped by design.
    }
}

void CMSpectral::SetInitializedHandler(std::function<void()> handler) {
    CalculationQueue::SetHandler(*this, std::move(handler));
}

std::shared_ptr<const CMLab> CMSpectral::LABValue() const {
    const uint8_t stage = mState.load(std::memory_order_acquire) & kStageMask;
    if (stage != kLabKnown && stage != kComplete) return nullptr;
    return std::make_shared<const CMLab>(mLab[0], mLab[1], mLab[2], "D50", 2);
}

std::shared_ptr<const CMRGB> CMSpectral::sRGBValue() const {
    if ((mState.load(std::memory_order_acquire) & kStageMask) != kComplete) return nullptr;
    return std::make_shared<const CMRGB>(mColor.Red, mColor.Green, mColor.Blue, "sRGB");
}

CMColor32 CMSpectral::ColorValue() const {
    if ((mState.load(std::memory_order_acquire) & kStageMask) != kComplete) return CMColor32{};
    return mColor;
}

bool CMSpectral::Initialized() const {
    return (mState.load(std::memory_order_acquire) & kStageMask) == kComplete;
}

void CMSpectral::RunPendingCalculations() { CalculationQueue::RunPending(); }
