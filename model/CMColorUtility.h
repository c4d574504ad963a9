#pragma once
// Colour functions of the data model: sums of value arrays, CIEDE2000 and L*a*b* to sRGB.

#include <lcms2.h>

#include <cstdint>
#include <span>

#include "model/CMLab.h"
#include "model/CMRGB.h"

namespace CMColorUtility {

// 0.0 plus every element in index order; an empty array gives 0.
double Sum(std::span<const double> values);
// Sum of a(i) × b(i) over the positions both arrays have.
double ArraySumProduct(std::span<const double> a, std::span<const double> b);

// CIEDE2000 of two L*a*b* values through Little CMS. Raises IncompatibleViewingConditionException
// when the illuminants (by the system's text equality) or the observers differ.
double DeltaE2000(const CMLab& lab1, const CMLab& lab2, double kL, double kC, double kH);

// The sRGB value of an L*a*b* value through LabTosRGBTransform. Raises rt::NilObjectException
// when there is no transform.
CMRGB Lab2sRGB(const CMLab& lab);
// Lab2sRGB without the value objects, for the curves' calculations: L, a, b to red, green, blue;
// false, and rgb untouched, when there is no transform.
bool ConvertLabTosRGB(const double lab[3], uint8_t rgb[3]);

// The L*a*b* (D50, three doubles) to sRGB (three 8-bit values) transform. It is made once, on
// first use, and lives until the program ends or it is replaced; null when it has been cleared
// or could not be made.
cmsHTRANSFORM LabTosRGBTransform();
// Replaces the transform (the data model takes ownership and frees the old one); null clears it,
// after which Lab2sRGB raises the nil-object error and curves are never announced. A transform
// whose formats are not TYPE_Lab_DBL in and TYPE_RGB_8 out raises rt::TypeMismatchException; it
// stays the caller's, and the transform in use stays as it was.
void SetLabTosRGBTransform(cmsHTRANSFORM transform);
// A new transform of the kind made on first use; the caller owns it.
cmsHTRANSFORM CreateLabTosRGBTransform();

}  // namespace CMColorUtility
