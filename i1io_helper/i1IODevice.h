#pragma once
// The helper's one device object: an i1Pro instrument, alone or on an i1iO scanning table, driven
// through the two vendor libraries, and the socket link to the main application. It stays one
// class; its operations are spread over source files by area:
//   i1IODeviceLink.cpp            socket link, senders, standard-input reader
//   i1IODeviceDispatcher.cpp      the command words
//   i1IODeviceConnection.cpp      construction, library reset, error check, device list,
//                                 connection, the connected device (CurrentDevice)
//   i1IODeviceConnectionCheck.cpp the 2 s connection check, switched off and on
//   i1IODeviceOptions.cpp         device options and stored settings
//   i1IODeviceEvents.cpp          device-event queue, its drain and the event messages
//   i1IODevicePositions.cpp       table points and the table head
//   i1IODeviceCalibration.cpp     calibration and the calibration check
//   i1IODeviceScanLife.cpp        the life of a chart scan or patch list: begin, cancel watch,
//                                 link loss, finish
//   i1IODeviceModes.cpp           measurement conditions, result keys and the single/dual mode
//                                 choice
//   i1IODeviceSpectra.cpp         the reading of samples and their curves
//   i1IODeviceChartScan.cpp       chart scans, their row callbacks and each row's "RowData"
//   i1IODeviceSpot.cpp            spot measurement, its trigger and the LED
//   i1IODevicePatchList.cpp       patch-list measurement

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i1io_helper/LineBound.h"
#include "model/SpectralFwd.h"
#include "runtime/EventLoop.h"
#include "runtime/LocalSocket.h"
#include "runtime/MessageLink.h"
#include "runtime/StdIO.h"
#include "vendor/i1/I1Api.h"

namespace i1io {

class i1IODevice : public std::enable_shared_from_this<i1IODevice> {
  public:
    using ResultType = uint32_t;          // 0 = success
    using I1ConnectionStatus = uint32_t;  // as the instrument library reports it
    using DeviceEvent = uint32_t;         // codes of the device-event callback
    using DeviceHandle = I1_DeviceHandle;

    // A table position in the table's own unit, handed to the i1iO library by value.
    struct PointXY {
        float X = 0;
        float Y = 0;
    };
    static I1_Point ToLibraryPoint(PointXY point) { return I1_Point{point.X, point.Y}; }

    // Makes the device and runs its construction steps (library reset, table extensions, event
    // callback and its drain, socket link). Owned by the caller; everything else holds it weakly.
    static std::shared_ptr<i1IODevice> Create(bool tryI1IO);
    ~i1IODevice();
    i1IODevice(const i1IODevice&) = delete;
    i1IODevice& operator=(const i1IODevice&) = delete;

    // Library and connection.
    bool RegisterTableExtensions();
    bool SetGlobalOption(const std::string& key, const std::string& value);
    bool ResetLibrary();
    std::string GetGlobalOption(const std::string& key);
    std::vector<DeviceHandle> DeviceHandles();
    I1ConnectionStatus ConnectionStatus(DeviceHandle handle = nullptr);
    std::string GetOption(DeviceHandle handle, const std::string& key);
    // `given`: the index as the command gave it, for the error that names a missing device.
    bool Connect(uint64_t index, std::string_view given = {});
    std::string LastError();
    std::string LastErrorString();
    std::string iOSDKVersion();
    std::string iOProSDKVersion();
    std::optional<DeviceHandle> Handle() const { return mHandle; }
    bool isConnected();
    std::string SerialNumber();
    std::string SDKVersion();
    uint64_t DeviceCount();
    bool isI1IO() const { return misI1IO; }
    bool TryI1IO() const { return mTryI1IO; }
    std::string MeasurementMode();

    // Device options (empty or zero after a reported failure).
    bool SetOption(DeviceHandle handle, const std::string& key, const std::string& value);
    std::string FirmwareVersion(DeviceHandle handle = nullptr);
    bool HoldPosition(DeviceHandle handle = nullptr);
    void HoldPosition(DeviceHandle handle, bool value);
    bool EnableElectrostaticFoil(DeviceHandle handle = nullptr);
    void EnableElectrostaticFoil(DeviceHandle handle, bool value);
    bool EnableElectrostaticFoilButton(DeviceHandle handle = nullptr);
    void EnableElectrostaticFoilButton(DeviceHandle handle, bool value);
    bool UseVisorCoordinates(DeviceHandle handle = nullptr);
    void UseVisorCoordinates(DeviceHandle handle, bool value);
    int64_t MoveSpeed(DeviceHandle handle = nullptr);
    void MoveSpeed(DeviceHandle handle, int64_t value);
    std::string DevicePath(DeviceHandle handle = nullptr);
    int64_t ScanSpeed(DeviceHandle handle = nullptr);
    void ScanSpeed(DeviceHandle handle, int64_t value);
    double PatchLength(DeviceHandle handle = nullptr);
    void PatchLength(DeviceHandle handle, double value);
    int64_t SuggestedMinimumScanSpeed(DeviceHandle handle = nullptr);
    int64_t SuggestedMaximumScanSpeed(DeviceHandle handle = nullptr);
    double GapSize(DeviceHandle handle = nullptr);
    void GapSize(DeviceHandle handle, double value);
    std::vector<std::string> SupportedModes();
    std::vector<std::string> IlluminationModes();

    // Stored settings of scans and measurements.
    int64_t Rows() const { return mRows; }
    void Rows(int64_t value) { mRows = value; }
    // A size beyond 64 bits, held as the largest one, keeps its text as given (its start, when
    // longer than 1024 bytes) for the refusal that names it.
    void Rows(int64_t value, std::string_view given) {
        mRows = value;
        mRowsGiven = BeyondText(value, given);
    }
    int64_t Columns() const { return mColumns; }
    void Columns(int64_t value) { mColumns = value; }
    void Columns(int64_t value, std::string_view given) {
        mColumns = value;
        mColumnsGiven = BeyondText(value, given);
    }
    double PatchWidth() const { return mPatchWidth; }
    void PatchWidth(double value) { mPatchWidth = value; }
    double PatchHeight() const { return mPatchHeight; }
    void PatchHeight(double value) { mPatchHeight = value; }
    double PatchGap() { return GapSize(); }
    void PatchGap(double value) { GapSize(nullptr, value); }
    int64_t PatchCount() const { return mPatchCount; }
    void PatchCount(int64_t value) { mPatchCount = value; }
    int64_t AverageCount() const { return mAverageCount; }
    void AverageCount(int64_t value) { mAverageCount = value; }
    bool RequiresM0() const { return mRequiresM0; }
    void RequiresM0(bool value) { mRequiresM0 = value; }
    bool RequiresM1() const { return mRequiresM1; }
    void RequiresM1(bool value) { mRequiresM1 = value; }
    bool RequiresM2() const { return mRequiresM2; }
    void RequiresM2(bool value) { mRequiresM2 = value; }
    bool RememberPositions() const { return mRememberPositions; }
    void RememberPositions(bool value) { mRememberPositions = value; }
    bool CancelScan() const { return mScan.cancel; }
    void CancelScan(bool value);
    bool AutoCalibrate() const { return mAutoCalibrate; }
    void AutoCalibrate(bool value) { mAutoCalibrate = value; }
    PointXY topLeftPoint() const { return mtopLeftPoint; }
    void topLeftPoint(PointXY value) { mtopLeftPoint = value; }
    PointXY bottomLeftPoint() const { return mbottomLeftPoint; }
    void bottomLeftPoint(PointXY value) { mbottomLeftPoint = value; }
    PointXY bottomRightPoint() const { return mbottomRightPoint; }
    void bottomRightPoint(PointXY value) { mbottomRightPoint = value; }
    bool has3Positions() const;
    PointXY CurrentPosition() const { return mCurrentPosition; }

    // Table points and the table head.
    static PointXY invalidPoint();
    static bool invalidPoint(PointXY point);
    static PointXY MakePointXY(double x, double y);
    bool SetPosition(PointXY point);
    PointXY GetPosition(DeviceHandle handle = nullptr);
    bool MoveToHomePosition(DeviceHandle handle = nullptr);
    void clearPositions(bool announce);
    void Bump(int64_t direction);
    void FlashAccept();

    // Calibration and chart scans.
    bool calibrate(bool flag);
    bool isCalibrated();
    void ScanChart(bool flag);
    // Called by the table library inside I1_ScanChart, on the thread that called it.
    static ResultType BeginRowCallback(DeviceHandle handle, int32_t row, void* context);
    static ResultType EndRowCallback(DeviceHandle handle, int32_t row, void* context);
    // 1: the row was sent; -1: the M0 sample count is not the row's patch count (too few or too
    // many); 2: the M2 count differs from the M0 count; 3: a curve of a required condition could
    // not be read (its key refused, its read failed), so the row was not sent.
    int64_t GetAllSamples(int64_t row);

    // The instrument's samples and their curves.
    int64_t SampleCount(DeviceHandle handle = nullptr);
    // The curves of every sample, key by key, a null one for each that could not be read; none
    // when the instrument holds no samples.
    std::optional<CMSpectralList> getMeasurements(const std::vector<std::string>& keys);

    // Measurement conditions, result keys and modes.
    std::vector<std::string> AvailableResultIndexKeys();
    static std::string MakeModesString(bool m0, bool m1, bool m2);
    // The five places that put the instrument into a single- or dual-illumination mode, each with
    // its own log texts; ChooseMode (private) is the one choice behind them all.
    enum class ModeUse { Chart, PatchList, SpotSetup, SpotStart, ScanStart };
    bool StartSpotScan(const std::string& modes);
    bool StartScanMode(const std::string& modes);

    // Spot measurement and the LED.
    bool SpotMeasure();
    bool SetupSpotScan(bool flag);
    bool PrepareTableForMeasurement();
    bool TriggerMeasurement(DeviceHandle handle = nullptr);
    bool SetLED(const std::string& value);
    void ScanAverageSpot(int64_t count);

    // Patch lists: the decoded text of a "ScanRZT" argument.
    void ScanRZT(const std::string& patches);

    // Device events: each sends its one-word message.
    void RaiseOpen();
    void RaiseIOArrival();
    void RaiseIODeparture();
    void RaiseProArrival();
    void RaiseProDeparture();
    void RaiseButtonPressed();
    void RaiseLampRestore();
    void RaiseScanReady();
    void RaiseCancelScan();

    // Registered with the instrument library; may run on any thread of the library.
    static void DeviceEventCallback(DeviceHandle handle, DeviceEvent event, void* context);

    // The socket link, made and connecting on first use; none when it could not be made.
    rt::LocalSocket* IPC();
    // The words of the dispatcher's table, in the order it tests them.
    static std::vector<std::string_view> CommandWords();

    // One line on standard output; the level changes nothing (callers pass 1005).
    static void SystemLog(std::string_view text, int64_t level = 1005);

  protected:
    explicit i1IODevice(bool tryI1IO);
    void Constructor();

    void IPCConnectHandler(rt::LocalSocket& socket);
    void IPCDataAvailableHandler(rt::LocalSocket& socket);
    void IPCErrorHandler(rt::LocalSocket& socket);
    void WriteError(const std::string& message);
    void WriteToSocket(std::initializer_list<std::string_view> words);
    void WritetoLog(const std::string& text);
    void Close();
    std::string PortName() const { return "i1IOIPCHelper"; }
    void ProcessCommand(std::string line);
    std::string i1IOSerialNumber(DeviceHandle handle = nullptr);
    std::string i1ProSerialNumber(DeviceHandle handle = nullptr);
    void InputThreadHandler();
    void setProgressMax(int64_t n);
    // False only when a recalibration it started failed; it then sends "ScanComplete False False".
    bool CheckCalibration(bool first, bool second);

    // The connected device, as long as it exists; reached by class-wide code (event drain).
    static std::shared_ptr<i1IODevice> CurrentDevice();
    static void CurrentDevice(const std::shared_ptr<i1IODevice>& device);

    // Set when the instrument was last put into a dual-illumination mode (ChooseMode).
    bool DualMode = false;
    int64_t ExpectedPatches = 0;
    // Set by the command "ContinueScan"; nothing reads it.
    bool mContinueScan = false;

  private:
    // Class events. Nothing in the helper attaches a handler to them, so announcing one has no
    // effect; everything the main application learns travels as socket messages instead.
    enum class ClassEvent { Error, Open, Connected, Closing, CancelScan, IODeparture, ProDeparture };
    void Announce(ClassEvent) {}

    struct CommandArguments {
        // A row may free a long first argument once it has taken what it needs (a patch list's
        // text, once decoded), so that the list is not held twice while it is measured.
        mutable std::string first;
        std::string second;
    };
    struct CommandRow {
        std::string_view word;
        void (*run)(i1IODevice& device, const CommandArguments& arguments);
    };
    static const std::vector<CommandRow>& CommandTable();
    void Quit();

    bool CheckError(ResultType code);
    static std::string i1Bool(bool value) { return value ? "1" : "0"; }
    DeviceHandle ResolveHandle(DeviceHandle handle) const;
    bool HandleIsSet() const { return mHandle.has_value() && *mHandle != nullptr; }
    rt::LocalSocket& Link();
    void ReportHandlerError(std::string_view where);
    bool BoolOption(DeviceHandle handle, const std::string& key);
    int64_t IntegerOption(DeviceHandle handle, const std::string& key);
    double DoubleOption(DeviceHandle handle, const std::string& key);
    bool ReadPosition(DeviceHandle handle, PointXY& point);
    // Sends "GetPosition <x> <y>".
    void SendPosition(PointXY point);
    void HandleDeviceEvent(DeviceEvent event);
    static void CalbackTimerHandler();
    void ConnectionCheckHandler();
    static rt::Timer& MacEventCallbackTimer();
    rt::Timer& ConnectionCheckTimer();

    // Connection and library use.
    std::optional<DeviceHandle> mHandle;
    // Close has closed mHandle: later closes (quit sequence, destructor) skip the vendor call.
    bool mHandleClosed = false;
    std::vector<DeviceHandle> mHandles;
    bool mIsConnected = false;
    bool misI1IO = false;
    bool mTryI1IO = false;
    // The last error code and text are being read for a report: their own failures stay silent.
    bool mReadingLastError = false;

    // Socket link and timers. The socket hands every received byte to the message link, which
    // holds them until the dispatcher takes them, line by line.
    rt::MessageLink mLink{rt::Framing::Line, i1io::kMaxLineBytes};
    std::unique_ptr<rt::LocalSocket> mIPC;
    // The link counts as connected from its connected event on, so "SocketConnected" is always
    // the first message, even when the operating system connected the socket at once.
    bool mLinkUp = false;
    // Set while a command runs: commands run one after another, each to its end, and a line that
    // arrives meanwhile waits in the link (or, from standard input, in mWaitingInput).
    bool mCommandRunning = false;
    std::deque<std::function<void()>> mWaitingInput;
    // Set while the write-failure Close runs, so a failed write inside it cannot close again.
    bool mClosingAfterWriteFailure = false;
    std::unique_ptr<rt::Timer> mConnectionCheckTimer;
    std::unique_ptr<rt::StdinReader> mInputReader;

    // Settings of scans and measurements.
    int64_t mRows = 0;
    int64_t mColumns = 0;
    // The texts of a chart size beyond 64 bits (BeyondText), empty for any other.
    std::string mRowsGiven;
    std::string mColumnsGiven;
    double mPatchWidth = 0;
    double mPatchHeight = 0;
    int64_t mPatchCount = 0;
    bool mRequiresM0 = false;
    bool mRequiresM1 = false;
    bool mRequiresM2 = false;
    PointXY mtopLeftPoint;
    PointXY mbottomLeftPoint;
    PointXY mbottomRightPoint;
    std::vector<std::string> mSupportedModes;
    std::vector<std::string> mIlluminationModes;
    bool mRememberPositions = false;
    bool mAutoCalibrate = true;
    int64_t mAverageCount = 0;
    PointXY mCurrentPosition;

    // The life of one chart scan or patch list (i1IODeviceScanLife.cpp), the one place that knows
    // what a running scan is and every way out of it. RunScan begins it, runs the operation's
    // steps and passes its finish once, whatever ended the steps.
    struct ScanLife {
        bool running = false;
        // Asked for: by the command "CancelScan", a waiting cancel line, a waiting "Quit", a lost
        // link or a termination request. Cleared when the operation's cancel watch starts.
        bool cancel = false;
        // A write failed while the scan ran: the device is closed after the finish, never inside
        // the table library's own call.
        bool writeFailed = false;
        // The link was up when the scan began, so its failure ends the scan.
        bool cancelOnLinkLoss = false;
        // A waiting "Quit" has been seen: every scan until it runs is cancelled.
        bool quitAhead = false;
        // How far the waiting lines have been read for a cancel. It never moves back, so a line
        // that one scan's watch has honoured has done its work and reaches no later scan.
        rt::MessageLink::Cursor cancelCursor = 0;
    };
    ScanLife mScan;
    // How a chart scan or patch list ends. The finish does what its ScanEnd names, in this order,
    // and then always switches the connection check on.
    struct ScanEnd {
        const char* ledBefore = nullptr;  // LED value set before the "ScanComplete"
        std::optional<std::pair<bool, bool>> complete =
            std::nullopt;  // "ScanComplete <completed> <cancelled>"
        const char* ledAfter = nullptr;
        bool forgetCorners = false;  // the corners, unless remembered
        bool goHome = false;         // the table head home, its hold released
        bool ledOff = false;
    };
    void RunScan(const std::function<ScanEnd()>& steps);
    // The way out of an error that ended the operation's steps: a library function that cannot
    // be bound is named; any other error ends the scan without a word.
    ScanEnd FailedScan(const std::exception_ptr& error);
    // Sends "DeviceError <message>" when the error is a library function that cannot be bound.
    void ReportMissingFunction(const std::exception_ptr& error);
    void FinishScan(const ScanEnd& end);
    // The link to the main application failed while the scan ran.
    bool LinkLostDuringScan() const;
    // True when a write that failed is held for the running scan's finish.
    bool HoldWriteFailureForFinish();

    bool ChooseMode(ModeUse use, bool dual);
    bool OnlyM0Required() const { return RequiresM0() && !RequiresM1() && !RequiresM2(); }

    // The steps of a chart scan.
    using ChartPoints = std::array<PointXY, 3>;
    ScanEnd ChartScanSteps();
    bool ChartFitsTheLibrary();
    // `given` when it is a size beyond 64 bits (held as the largest one), else empty.
    static std::string BeyondText(int64_t value, std::string_view given);
    bool CalibrateForChart();
    std::optional<ChartPoints> ChartGeometry();
    ResultType ScanRows(const ChartPoints& points);

    // Measurement helpers.
    enum class TriggerResult { NotTaken, Taken, CalibrationFailed };
    // The trigger of TriggerMeasurement; a patch list stops before it when a recalibration fails.
    TriggerResult Trigger(DeviceHandle handle, bool endOnFailedCalibration);
    std::vector<std::string> RequiredKeys() const;
    std::shared_ptr<CMSpectral> GetSpectrum(int64_t index, const std::string& key);
    std::shared_ptr<CMSpectral> SpectrumUnderKey(int64_t index, const std::string& key);
    void ConnectionCheckOn();
    void ConnectionCheckOff();
    bool SpotFailed(const std::string& why);
    // CheckCalibration without its "ScanComplete": a patch list ends through its finish instead.
    bool CalibrationHolds(bool first, bool second);
    ResultType RowEnded(int32_t row);
    // Runs `command` once no other command runs, after those waiting before it.
    void RunInOrder(std::function<void()> command);
    void RunWaitingInput();
    // The cancel reach of long operations: StartCancelWatch clears the cancel asked for before;
    // from then on LookForCancel takes in what has arrived and reads the waiting lines not read
    // before, in order: a "CancelScan True" asks for the cancel, a "CancelScan False" behind it
    // takes it back, a "Quit" asks for it for good. A link failed since the scan began and a
    // termination request ask for it too.
    void StartCancelWatch();
    void LookForCancel();
    // A patch list, or the argument that could not be decoded into one and why.
    void ScanPatchList(const std::string& text, const std::optional<std::string>& decodeError);
    ScanEnd PatchListSteps(const std::string& text, const std::optional<std::string>& decodeError);
    // The way out at a patch whose key, trigger or curves failed, after its report.
    ScanEnd StopAtPatch(const std::string& error);
    // Which error a row callback met, for the end of the chart scan; the callback cancels the
    // scan at once, so the library returns soon and the chart ends through its full finish.
    std::exception_ptr mRowError;
    // The row that came back incomplete last, and how often it has been measured again.
    int32_t mRepeatedRow = -1;
    int mRowRepeats = 0;
};

}  // namespace i1io
