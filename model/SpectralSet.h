#pragma once
// The curves of one sample, at most one per measurement condition M0 to M3, with CIEDE2000
// differences to another set. Usage:
//
//   SpectralSet set;                       // all four members none
//   set.M0 = std::make_shared<CMSpectral>(m0Values, "M0", "");
//   set.M2 = std::make_shared<CMSpectral>(m2Values, "M2", "");
//   std::string spot = CompactJSONText(set.toJSONMBS());        // {"M0":{…},"M2":{…}}
//   std::string row = CompactJSONText(SpectralSet::toJSONMBS(sets));  // [{…},{…}]
//   std::string text = SpectralSet::tofullString(sets);         // "M0, 0.5, 0.25;M2, …|…"
//
// Names: see model/CMColor.h. The JSON forms are only declared here (see model/CMSpectral.h): the
// two JSON lines above need model/JSONForms.h.

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/CMSpectral.h"
#include "model/JSONFormsFwd.h"
#include "model/SpectralFwd.h"

class SpectralSet {
  public:
    SpectralSet() = default;
    // Stores the four curves as given (any may be none); their modes are not looked at.
    SpectralSet(std::shared_ptr<CMSpectral> m0, std::shared_ptr<CMSpectral> m1,
                std::shared_ptr<CMSpectral> m2, std::shared_ptr<CMSpectral> m3);
    // Files each curve under its MeasurementMode ("M0" … "M3"; other modes are left out, a later
    // curve replaces an earlier one). A none element raises rt::NilObjectException; more than four
    // curves raise error number 0 "More than 4 CMSPectrals for a SpectralSet".
    explicit SpectralSet(const CMSpectralList& curves);
    // Reads the JSON node form: members "M0" … "M3" (names matched exactly, as JSON names are),
    // each a curve's node form; other members are ignored.
    template <std::same_as<JSONNode> Node>
    explicit SpectralSet(const Node& node) {
        ReadNode(node);
    }
    // Reads the JSON item form; a member that is not an object or array raises
    // rt::TypeMismatchException.
    explicit SpectralSet(const JSONItem& item);
    virtual ~SpectralSet() = default;

    // Differences to other: per condition NaN when either curve is missing; the average, maximum
    // and minimum over the conditions both sets have, NaN when they have none in common or when
    // any of those differences is NaN (a curve holding NaN), whatever its condition. A null
    // other raises rt::NilObjectException as soon as this set has the member in question.
    virtual double AvgDeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const;
    // M0, else M1, else M2, else M3; none for an empty set.
    virtual std::shared_ptr<CMSpectral> getRepresentativeData() const;
    virtual double M0DeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const;
    virtual double M1DeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const;
    virtual double M2DeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const;
    virtual double M3DeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const;
    virtual double MaxDeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const;
    virtual double MinDeltaE2000(const SpectralSet* other, double kL, double kC, double kH) const;

    // Present members' toFullString(separator) in the order M0 … M3, joined by ";".
    virtual std::string toFullString(std::string_view separator) const;
    virtual std::string toString(std::string_view pattern, std::string_view separator) const;
    virtual JSONItem toJSON() const;
    // Members "M0" … "M3" for the present curves, in this order.
    virtual JSONNode toJSONMBS() const;

    // Class-wide operations.
    // Splits at " + " (not the "|" that tofullString writes) and reads each part with FromString.
    static SpectralSetList FromArrayString(std::string_view text, std::string_view separator);
    // Splits at ";" and files each part's curve by its mode; other modes are dropped.
    static std::shared_ptr<SpectralSet> FromString(std::string_view text, std::string_view separator);
    // Each set's toFullString(", "), joined by "|".
    static std::string tofullString(const SpectralSetList& sets);
    static JSONItem toJSON(const SpectralSetList& sets);
    // Not an array: error number -6 "ArrayJSON is not an array".
    static SpectralSetList FromArrayJSON(const JSONItem& item);
    static JSONNode toJSONMBS(const SpectralSetList& sets);
    static SpectralSetList FromArrayJSONMBS(const JSONNode& node);

    std::shared_ptr<CMSpectral> M0;
    std::shared_ptr<CMSpectral> M1;
    std::shared_ptr<CMSpectral> M2;
    std::shared_ptr<CMSpectral> M3;

  private:
    void ReadNode(const JSONNode& node);
    void ReadItem(const nlohmann::ordered_json& item);
    const std::shared_ptr<CMSpectral>& Member(int condition) const;
    std::shared_ptr<CMSpectral>& Member(int condition);
    double ConditionDeltaE2000(int condition, const SpectralSet* other, double kL, double kC,
                               double kH) const;
    std::vector<double> AvailableDifferences(const SpectralSet* other, double kL, double kC, double kH) const;
    template <class CurveText>
    std::string JoinMembers(CurveText curveText) const;
};
