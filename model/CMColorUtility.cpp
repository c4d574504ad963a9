#include "model/CMColorUtility.h"

#include <memory>
#include <mutex>

#include "model/ColorModelErrors.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"

namespace {

// The module-wide transform. Lab2sRGB takes its own reference, so a transform replaced while a
// conversion runs on another thread stays alive until that conversion ends.
struct TransformSlot {
    std::mutex mutex;
    bool made = false;
    std::shared_ptr<void> transform;
};

TransformSlot& Slot() {
    // Never destroyed: colours are converted at any time, also by a global's destructor after
    // main has returned. The transform in it is left to the end of the process as well.
    static TransformSlot& slot = *new TransformSlot;
    return slot;
}

std::shared_ptr<void> Own(cmsHTRANSFORM transform) {
    if (transform == nullptr) return nullptr;
    return std::shared_ptr<void>(transform, [](void* t) { cmsDeleteTransform(t); });
}

std::shared_ptr<void> CurrentTransform() {
    TransformSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.made) {
        slot.transform = Own(CMColorUtility::CreateLabTosRGBTransform());
        slot.made = true;
    }
    return slot.transform;
}

}  // namespace

namespace CMColorUtility {

double Sum(std::span<const double> values) {
    double s = 0.0;
    for (double v : values) s = s + v;
    return s;
}

double ArraySumProduct(std::span<const double> a, std::span<const double> b) {
    const size_t n = std::min(a.size(), b.size());
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s = a[i] * b[i] + s;
    return s;
}

double DeltaE2000(const CMLab& lab1, const CMLab& lab2, double kL, double kC, double kH) {
    if (!rt::TextEquals(lab1.Illuminant(), lab2.Illuminant()) || lab1.Observer() != lab2.Observer()) {
        throw IncompatibleViewingConditionException();
    }
    const cmsCIELab first{lab1.L(), lab1.a(), lab1.b()};
    const cmsCIELab second{lab2.L(), lab2.a(), lab2.b()};
    return cmsCIE2000DeltaE(&first, &second, kL, kC, kH);
}

CMRGB Lab2sRGB(const CMLab& lab) {
    const double input[3] = {lab.L(), lab.a(), lab.b()};
    uint8_t output[3] = {0, 0, 0};
    if (!ConvertLabTosRGB(input, output)) throw rt::NilObjectException("No Lab to sRGB transform");
    return CMRGB(output[0], output[1], output[2], "sRGB");
}

bool ConvertLabTosRGB(const double lab[3], uint8_t rgb[3]) {
    const std::shared_ptr<void> transform = CurrentTransform();
    if (!transform) return false;
    cmsDoTransform(transform.get(), lab, rgb, 1);
    return true;
}

cmsHTRANSFORM LabTosRGBTransform() { return CurrentTransform().get(); }

void SetLabTosRGBTransform(cmsHTRANSFORM transform) {
    // The conversions hand it three doubles and take back three bytes: a transform of other
    // formats would read or write past them.
    if (transform != nullptr && (cmsGetTransformInputFormat(transform) != TYPE_Lab_DBL ||
                                 cmsGetTransformOutputFormat(transform) != TYPE_RGB_8)) {
        throw rt::TypeMismatchException(
            "The Lab to sRGB transform must take TYPE_Lab_DBL and give TYPE_RGB_8");
    }
    std::shared_ptr<void> replacement = Own(transform);
    TransformSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    slot.transform.swap(replacement);
    slot.made = true;
}

cmsHTRANSFORM CreateLabTosRGBTransform() {
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = nullptr;
    if (lab != nullptr && srgb != nullptr) {
        // No cache: one transform serves every thread that converts.
        transform = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE);
    }
    if (lab != nullptr) cmsCloseProfile(lab);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    return transform;
}

}  // namespace CMColorUtility
