/*
 * Makes L*a*b* values from three numbers and a viewing condition, or from a NUL-joined record of
 * name, L, a and b, which toDictionaryString writes back out. Each accessor goes through the
 * bounds-checked Channel on the inherited Coordinates.
 */
#include "model/CMLab.h"

#include "model/CoordinateText.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"

namespace {

constexpr char kRecordSeparator = '\0';

}  // namespace

CMLab::CMLab(double L, double a, double b, std::string illuminant, int64_t observer)
    : CMColor({L, a, b}, "Lab"), mIlluminant(std::move(illuminant)), mObserver(observer) {}

CMLab::CMLab(std::string_view record) {
    // The separator is passed with an explicit length of 1, because read as a C string the NUL
    // would be empty.
    const std::vector<std::string> fields = rt::Split(record, std::string_view(&kRecordSeparator, 1));
    // Fields after the fourth are ignored: "Grey", "50", "0", "0", "x" gives name Grey, L 50, a 0,
    // b 0.
    if (fields.size() < 4) throw rt::OutOfBoundsException();
    Coordinates = {CoordinateOfText(rt::Trim(fields[1])), CoordinateOfText(rt::Trim(fields[2])),
                   CoordinateOfText(rt::Trim(fields[3]))};
    mSpace = Space("Lab");
    Name = rt::Trim(fields[0]);
    mIlluminant = "D50";
    mObserver = 2;
}

double& CMLab::Channel(size_t index) {
    // Raises instead of reading past Coordinates when it holds fewer than index + 1 values.
    if (index >= Coordinates.size()) throw rt::OutOfBoundsException();
    return Coordinates[index];
}

double CMLab::Channel(size_t index) const {
    if (index >= Coordinates.size()) throw rt::OutOfBoundsException();
    return Coordinates[index];
}

double CMLab::a() const { return Channel(1); }
void CMLab::a(double value) { Channel(1) = value; }
double CMLab::b() const { return Channel(2); }
void CMLab::b(double value) { Channel(2) = value; }
double CMLab::L() const { return Channel(0); }
void CMLab::L(double value) { Channel(0) = value; }
const std::string& CMLab::Illuminant() const { return mIlluminant; }
int64_t CMLab::Observer() const { return mObserver; }

void CMLab::Limit() {
    // Strict tests, each on the value the previous step left, so NaN fails them all.
    if (L() < 0) L(0);
    if (L() > 100) L(100);
    if (a() < -128) a(-128);
    if (a() > 128) a(128);
    if (b() < -128) b(-128);
    if (b() > 128) b(128);
}

std::string CMLab::toDictionaryString() const {
    // A non-blank name is written untrimmed; the record constructor trims it when reading.
    std::string record = rt::Trim(Name).empty() ? std::string("Untitled") : Name;
    for (double channel : {L(), a(), b()}) {
        record += kRecordSeparator;
        record += rt::DoubleToText(channel);
    }
    return record;
}
