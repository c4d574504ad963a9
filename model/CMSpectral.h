#pragma once
// One spectral reflectance curve (reflectance factors, 380 nm to 730 nm in 10 nm steps), tagged
// with its measurement condition. Usage:
//
//   auto curve = std::make_shared<CMSpectral>(values, "M0", "");   // copies values, returns at once
//   curve->Special = "Paper";
//   CMLab lab = curve->ToLab();                                    // D50, 2° observer
//   std::string json = CompactJSONText(curve->toJSONMBS());        // model/JSONForms.h
//   std::string text = curve->toFullString(", ");                  // "M0, 0.5, 0.25, …"
//
// Every curve queues a background calculation of its L*a*b* and sRGB values when it is built. The
// calculations waiting when the main event loop gets to them run together in one deferred call (no
// thread per curve); curves built meanwhile, by an Initialized handler for instance, wait for the
// next one. Code without a running loop calls CMSpectral::RunPendingCalculations(). A curve freed
// before its turn is skipped. A failed calculation (no sRGB transform) is never reported: the curve
// keeps its L*a*b* value and Initialized() stays false. The results are kept in the curve itself
// (three numbers and a colour); the value objects are made when they are asked for. Names: see
// model/CMColor.h.
//
// The JSON forms are only declared here (model/JSONFormsFwd.h): a source that uses toJSON,
// toJSONMBS or the JSON readers includes model/JSONForms.h, so that the others never read the
// JSON library.
//
// Threads. The helpers build, read and free curves on the main thread, whose event loop runs the
// calculations and raises the events; any other thread may do the same:
// - Building and freeing: any thread, at any time, also while the curve's calculation or event
//   runs on another thread (once the caller's own code no longer uses the curve, as for any
//   object). Freeing a curve on another thread while its handler runs leaves that handler
//   running, without its curve; a handler may free its own curve. An Initialized handler may own
//   curves, queued ones included.
// - The results (LABValue, sRGBValue, ColorValue, Initialized) and the readers of the curve's own
//   values (ToLab, the text and JSON forms, the CMColor readers): any thread at any time, since a
//   curve's coordinates never change; the results are published together.
// - The public fields (MeasurementMode, Special, ListRowPosition, Tag): plain data that the data
//   model never touches on its own; the caller keeps writers apart from other users.
// - At any time means also after main has returned: what the data model keeps in statics (the
//   calculation queue, the weight tables, the colour space names, the sRGB transform) is never
//   destroyed, so a global's destructor may build, convert and free curves and colour values
//   like any other code.
// - Initialize, RunPendingCalculations and the list operations: any thread at any time.
//   RunPendingCalculations raises the events of the curves it completes on its calling thread.
// - SetInitializedHandler: any thread. The calculation stores the results and takes the handler
//   attached at that moment in one step, under the queue's lock; the event is raised once, to that
//   handler, which is released when the event is over (so a handler may hold its own curve). A
//   handler attached, replaced or cleared after that step, so once Initialized() has read true,
//   has no part in the event: the event never calls it and still calls the handler taken. Such a
//   late handler stays attached until it is replaced or cleared or the curve is freed; only a
//   direct RaiseInitialized() calls it. The event is never missed when the handler is attached on
//   the thread that runs the calculations before that runs them again (on the main thread: before
//   it next processes events), say right after building the curve there. On any other thread,
//   Initialized() reading true right after the handler is attached means that the step may have
//   come first (the event then goes to the handler attached before, or to none), so a caller that
//   needs the work done exactly once guards it (std::call_once, say) and then does it itself as
//   well. Reading false, it means that the step takes this handler: it gets the event while there
//   is a transform (CMColorUtility::LabTosRGBTransform() not null), and is released uncalled when
//   the calculation finds none (cleared, or not made) or runs out of memory; at once, when the
//   calculation has run already and found none (the handler is then never kept, so not even a
//   direct RaiseInitialized() calls it). Such a curve keeps Initialized() false for good;
//   LABValue() then reads its L*a*b* value (none after running out of memory).
// - Releasing: handlers that own curves whose handlers own curves in turn are destroyed one after
//   the other, never one inside the other, so a chain of any length is freed without using up the
//   stack.

#include <atomic>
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
#include "model/JSONFormsFwd.h"
#include "model/SpectralFwd.h"

class CMSpectral : public CMColor {
  public:
    // Copies the values (any number, none included); colour space "Spectral".
    CMSpectral(const std::vector<double>& values, std::string measurementMode, std::string special);
    // texts(0) is the measurement mode and is removed from the caller's array; the other texts
    // become the values by the system's text-to-number rule. An empty array, or a number beyond
    // the double range, raises rt::OutOfBoundsException (the caller's array then stays whole).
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
    // Raises the Initialized event when there is a handler, on the calling thread; the handler's
    // errors are dropped. The queue calls it after storing the results, and then the handler is
    // the one it took with them (the one attached now plays no part), released once this returns;
    // called directly, it is the handler attached now. An override raises the event through this
    // one. Before that it may run anything, RunPendingCalculations included, but what it runs may
    // free the curve (a handler there that drops the last reference to it): an override must not
    // touch its curve, this call included, after anything that may have freed it.
    virtual void RaiseInitialized();
    // A new L*a*b* value (D50, observer 2) of the coordinates as they are now. A 31-value curve
    // (400 nm to 700 nm) is widened to 36 values; any other length converts as zeros.
    virtual CMLab ToLab() const;

    // Results of the background calculation: none, none, 0 and false until it has stored them;
    // Initialized() reads true only together with all three, on any thread. Each call of
    // LABValue() and sRGBValue() makes a new value of the stored numbers.
    std::shared_ptr<const CMLab> LABValue() const;
    std::shared_ptr<const CMRGB> sRGBValue() const;
    CMColor32 ColorValue() const;
    bool Initialized() const;
    // The Initialized event, raised once after the results are stored, on the thread that ran
    // the calculation, to the handler attached when they were stored (see Threads above).
    // Replacing or clearing a handler destroys the old one unless the calculation has taken it.
    void SetInitializedHandler(std::function<void()> handler);

    // Class-wide operations.
    // Splits the text at the separator into mode and values (see the text-list constructor).
    static std::shared_ptr<CMSpectral> FromString(std::string_view text, std::string_view separator);
    // Fills the three D50 / 2° weight tables. Called again, the tables already hold these values
    // and are left as they are, so calculations running meanwhile read the same weights.
    static void Initialize();
    // Each curve's toFullString(", "), joined by separator.
    static std::string toFullString(const CMSpectralList& curves, std::string_view separator);
    static JSONItem toJSON(const CMSpectralList& curves);
    static CMSpectralList FromArrayJSON(const JSONItem& item);
    static CMSpectralList FromArrayJSONMBS(const JSONNode& node);
    static JSONNode toJSONMBS(const CMSpectralList& curves);
    // Runs, on the calling thread, every background calculation not yet run, those queued while
    // it runs included, and raises the Initialized events of those that complete. For code
    // without a running event loop.
    static void RunPendingCalculations();

    std::string MeasurementMode;
    std::string Special;
    // A free number for callers; nothing in the data model sets or reads it.
    int64_t ListRowPosition = 0;

    struct Fields;

  protected:
    // D50 / 2° weights for X, Y and Z, element k for 380 + 10·k nm; filled by the first curve.
    // References to tables that are never destroyed, so that curves work after main has returned.
    static std::vector<double>& wxD502;
    static std::vector<double>& wyD502;
    static std::vector<double>& wzD502;

  private:
    friend class SpectralSet;
    friend class CalculationQueue;
    explicit CMSpectral(Fields fields);
    static Fields ReadNode(const JSONNode& node);
    static Fields ReadItem(const nlohmann::ordered_json& item);
    static std::vector<double> NormalizeSpectral(std::vector<double> values);
    // L, a and b of the coordinates as they are now.
    void LabOf(double lab[3]) const;
    // The background calculation: stores L*a*b*, then sRGB as its colour, and publishes them
    // (a complete curve marked kAnnouncing when it is to be announced); true when the curve is
    // complete.
    bool CalculateDataHandler(bool announce);
    void StartCalculation();

    // mState: what the calculation has stored, and whether an Initialized handler is attached (one
    // that the calculation has not taken: it takes the handler when it stores the results).
    static constexpr uint8_t kQueued = 0;
    static constexpr uint8_t kLabKnown = 1;
    static constexpr uint8_t kComplete = 2;
    // The calculation ran out of memory: nothing stored, never announced.
    static constexpr uint8_t kNoResult = 3;
    static constexpr uint8_t kStageMask = 3;
    static constexpr uint8_t kHasHandler = 4;
    // The queue is about to announce the curve and RaiseInitialized has not asked for the handler
    // yet: its destructor on another thread waits.
    static constexpr uint8_t kAnnouncing = 8;

    // Written on the thread that runs the calculation, before mState is stored (release), and
    // never again; read only after mState shows them (acquire). While the curve waits its turn,
    // the same bytes hold its place in the queue.
    union {
        double mLab[3];
        CMSpectral** mQueueSlot;
    };
    CMColor32 mColor;
    std::atomic<uint8_t> mState{kQueued};
};

// What the readers gather before a curve is built.
struct CMSpectral::Fields {
    std::string MeasurementMode;
    std::string Special;
    std::string ColorSpace;
    std::vector<double> Values;
};
