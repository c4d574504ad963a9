/*
 * Compares what a fuzzed form reads as with what its written form reads back, field by field, and
 * aborts with a message naming the first field that differs, so the fuzzer keeps that input.
 */
#include "RoundTrip.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
}

void RequireSameCurve(const CMSpectral& a, const CMSpectral& b) {
    Require(a.MeasurementMode == b.MeasurementMode, "measurement mode");
    Require(a.Special == b.Special, "special");
    Require(a.ColorSpace() == b.ColorSpace(), "colour space");
    const std::vector<double> first = a.GetCoordinates(), second = b.GetCoordinates();
    Require(first == second, "coordinates");
    // Equal numbers may still differ in sign: 0 and -0.
    for (size_t i = 0; i < first.size(); ++i)
        Require(std::signbit(first[i]) == std::signbit(second[i]), "sign");
}

void RequireSameSet(const SpectralSet& a, const SpectralSet& b) {
    for (auto member : {&SpectralSet::M0, &SpectralSet::M1, &SpectralSet::M2, &SpectralSet::M3}) {
        // A member present on one side only fails here, before the next line dereferences both
        // sides' member.
        Require(!(a.*member) == !(b.*member), "members present");
        if (a.*member) RequireSameCurve(*(a.*member), *(b.*member));
    }
}
