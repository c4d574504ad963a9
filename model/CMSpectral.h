#pragma once
// One spectral reflectance curve (reflectance factors, 380 nm to 730 nm in 10 nm steps), tagged
// with its measurement condition. Usage:
//
//   auto curve = std::make_shared<CMSpectral>(values, "M0", "");   // copies values, returns at once
//   curve->Special = "Paper";
//   CMLab lab = curve->ToLab();                                    // D50, 2° observer
//   std::string json = CompactJSONText(curve->toJSONMBS());
//   std::string text = curve->toFullString(", ");                  // "M0, 0.5, 0.25, …"
//
// Every curve queues a background calculation of its L*a*b* and sRGB values when it is built. The
// calculations run together in one deferred call on the main event loop (no thread per curve);
// code without a running loop calls CMSpectral::RunPendingCalculations(). A curve freed before its
// turn is skipped. A failed calculation (no sRGB transform) is never reported: the curve keeps its
// L*a*b* value and Initialized() stays false. Names: see model/CMColor.h.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/CMColor.h"
#include "model/CMLab.h"
#include "model/CMRGB.h"
#include "model/JSONForms.h"

class CMSpectral;
using CMSpectralList = std::vector<std::shared_ptr<CMSpectral>>;

class CMSpectral : public CMColor {
  public:
    // Copies the values (any number, none included); colour space "Spectral".
    CMSpectral(const std::vector<double>& values, std::string measurementMode, std::string special);
    // texts(0) is the measurement mode and is removed from the caller's array; the other texts
    // become the values by the system's text-to-number rule. An empty array raises
    // rt::OutOfBoundsException.
    explicit CMSpectral(std::vector<std::string>& texts);
    // Reads the JSON node form; without "Coordinates" raises InvalidChannelIndexException.
    template <std::same_as<JSONNode> Node>
    explicit CMSpectral(const Node& node) : CMSpectral(ReadNode(node)) {}
    // Reads the JSON item form; "Coordinates" that is not an object or array raises
    // rt::TypeMismatchException.
    explicit CMSpectral(const JSONItem& item);
    ~CMSpectral() override;
    CMSpectral(const CMSpectral&) = delete;
    CMSpectral& operator=(const CMSpectral&) = delete;

    // Measurement mode, the separator, then the coordinates joined by the separator.
    std::string ToFullString(std::string_view separator) const override;
    std::string ToString(std::string_view pattern, std::string_view separator) const override;
    std::string toFullString(std::string_view separator) const { return ToFullString(separator); }
    std::string toString(std::string_view pattern, std::string_view separator) const {
        return ToString(pattern, separator);
    }

    virtual JSONItem toJSON() const;
    // Members "MeasurementMode", "Special", "ColorSpace", "ChannelCount", "Coordinates".
    virtual JSONNode toJSONMBS() const;
    // Raises the Initialized event when a handler is attached; the handler's errors are dropped.
    virtual void RaiseInitialized();
    // A new L*a*b* value (D50, observer 2) of the coordinates as they are now. A 31-value curve
    // (400 nm to 700 nm) is widened to 36 values; any other length converts as zeros.
    virtual CMLab ToLab() const;

    // Results of the background calculation: none, none, 0 and false until it has stored them;
    // Initialized() reads true only together with all three.
    std::shared_ptr<const CMLab> LABValue() const;
    std::shared_ptr<const CMRGB> sRGBValue() const;
    CMColor32 ColorValue() const;
    bool Initialized() const;
    // The Initialized event, raised once on the main thread after the results are stored.
    void SetInitializedHandler(std::function<void()> handler);

    // Class-wide operations.
    // Splits the text at the separator into mode and values (see the text-list constructor).
    static std::shared_ptr<CMSpectral> FromString(std::string_view text, std::string_view separator);
    // Fills the three D50 / 2° weight tables; again: fresh copies of the same values.
    static void Initialize();
    // Each curve's toFullString(", "), joined by separator.
    static std::string toFullString(const CMSpectralList& curves, std::string_view separator);
    static JSONItem toJSON(const CMSpectralList& curves);
    static CMSpectralList FromArrayJSON(const JSONItem& item);
    static CMSpectralList FromArrayJSONMBS(const JSONNode& node);
    static JSONNode toJSONMBS(const CMSpectralList& curves);
    // Runs, on the calling (main) thread, every background calculation not yet run, and raises
    // the Initialized events of those that complete. For code without a running event loop.
    static void RunPendingCalculations();

    std::string MeasurementMode;
    std::string Special;
    // A free number for callers; nothing in the data model sets or reads it.
    int64_t ListRowPosition = 0;

    struct Calculation;
    struct Fields;

  protected:
    // D50 / 2° weights for X, Y and Z, element k for 380 + 10·k nm; filled by the first curve.
    static std::vector<double> wxD502;
    static std::vector<double> wyD502;
    static std::vector<double> wzD502;

  private:
    friend class SpectralSet;
    explicit CMSpectral(Fields fields);
    static Fields ReadNode(const JSONNode& node);
    static Fields ReadItem(const nlohmann::ordered_json& item);
    static std::vector<double> NormalizeSpectral(std::vector<double> values);
    // The background calculation: L*a*b*, then sRGB and its colour, then the announcement.
    void CalculateDataHandler();
    void StartCalculation();

    std::shared_ptr<Calculation> mCalculation;
};

// What the readers gather before a curve is built.
struct CMSpectral::Fields {
    std::string MeasurementMode;
    std::string Special;
    std::string ColorSpace;
    std::vector<double> Values;
};
