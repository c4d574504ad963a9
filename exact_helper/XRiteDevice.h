#pragma once
// The eXact helper's device object: the link to the main application, the reconnect timer, the
// facts read from the instrument, the working mode and the measurement settings. Its operations
// are split over source files by area, each named Device<area>.cpp: Link (the socket and its
// standard-output fallback), ShellLink (a link through a child process), Dispatcher (the command
// words), Connection (connect, error report, instrument facts, reconnect timer), StatusPoll (the
// main loop's poll), LibraryCalls and ScanCalls (the wrappers of the eXact library), TextCommands
// (the instrument's own text commands), Calibration (the calibration steps), Prompt (text on the
// instrument's display), StateProperties (settings echoed when set) and Measurements (spectral
// sets from the instrument's data); XRiteDevice.cpp holds its making, its open event (which
// connects the socket) and its end.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/SenvolaSerialHelperCommands.h"
#include "exact_helper/MessageBound.h"
#include "exact_helper/ShellLink.h"
#include "model/SpectralFwd.h"
#include "runtime/EventLoop.h"
#include "runtime/LocalSocket.h"
#include "runtime/MessageLink.h"
#include "runtime/StdIO.h"

namespace exact {

struct CommandLine;

class XRiteDevice : public std::enable_shared_from_this<XRiteDevice> {
  public:
    // The enumerations have no member names; their values carry the meaning, and values outside
    // the known ones are stored unchanged.
    using Scanmode = int64_t;           // 0, 2 spot modes; 1, 3 scan modes; 4 no mode
    using ScanStatus = int64_t;         // the library's scan status code; -1 none seen yet
    using CalibrationStatus = int64_t;  // 0, 1, 2, 3 for the progress codes 0, 1, 2, -1

    static bool IsScanMode(Scanmode mode) { return mode == 1 || mode == 3; }
    static bool IsSpotMode(Scanmode mode) { return mode == 0 || mode == 2; }
    // Interface version from which the library offers strip scans and the instrument answers the
    // compliance question.
    static constexpr double kCurrentInterfaceVersion = 1.2;
    // The whole reply of an instrument text command that has succeeded.
    static constexpr std::string_view kCommandSucceeded = "<00>";

    // Builds the object, then runs its Constructor, which needs the object's own weak reference.
    template <typename Device>
    static std::shared_ptr<Device> Create() {
        auto device = std::make_shared<Device>();
        device->Constructor();
        return device;
    }

    XRiteDevice();
    virtual ~XRiteDevice();
    XRiteDevice(const XRiteDevice&) = delete;
    XRiteDevice& operator=(const XRiteDevice&) = delete;

    virtual void Constructor();

    // --- Link to the main application ---------------------------------------------------------
    rt::LocalSocket& Socket();
    virtual void ProcessCommands(const std::string& line);
    // The words of the dispatcher's table, in the order it tests them; the concrete device answers
    // the words that the table does not know.
    static std::vector<std::string_view> CommandWords();
    // Acts on one line that the standard-input reader has read.
    virtual void InputThreadHandler(const std::string& line);
    virtual void WriteToMain(std::initializer_list<std::string_view> words);
    void SocketConnectedHandler(rt::LocalSocket& socket);
    void SocketDataAvailableHandler(rt::LocalSocket& socket);
    void SocketErrorHandler(rt::LocalSocket& socket);

    // --- Instrument control ---------------------------------------------------------------------
    virtual bool Connect(bool useAutoScan);
    virtual bool Connected(bool quit);
    virtual std::string ExecuteCommand(const std::string& command);
    virtual std::string GetInterfaceVersion();
    virtual int64_t LastErrorCode();
    virtual std::string LastErrorString();
    virtual bool Disconnect(bool quiet);
    virtual void WriteError();
    virtual int64_t GetSpectralSetCount();
    virtual int64_t GetWavelengthCount();
    virtual std::string GetSpectralSetName(int64_t set);
    virtual int64_t GetWavelengthValue(int64_t index);
    virtual bool Measure();
    virtual double GetSpectralData(int64_t set, int64_t index);
    virtual bool IsDataReady();
    virtual bool GetCalStatus();
    virtual std::string GetCalSteps();
    virtual bool CalibrateStep(const std::string& step);
    virtual std::string GetCalMode();
    virtual int64_t GetCalProgress();
    virtual bool AbortCalibration();
    virtual bool ClearSamples();
    virtual int64_t GetSampleCount();
    virtual bool SetCurrentSample(int64_t sample);
    virtual double GetSampleData(int64_t sample, int64_t index);
    virtual std::string GetSettingOptions(const std::string& name);
    virtual std::string GetOption(const std::string& name);
    virtual bool SetOption(const std::string& name, const std::string& value);
    virtual bool ScanConfig(int64_t patches, double width);
    virtual bool ScanStart();
    virtual int64_t ScanGetStatus();
    virtual ScanStatus GetScanStatus();
    virtual int64_t ScanGetCount();
    virtual std::string ScanGetData(int64_t patch, int64_t set);
    virtual bool ScanAbort();
    void RepeatConnectionHandler();

    bool DeviceConnected() const { return mDeviceConnected; }
    double InterfaceVersion();
    std::string SerialNumber();
    std::string AvailableSettings();
    bool ScanSupport();
    int64_t SpectralSetCount() { return GetSpectralSetCount(); }
    int64_t WavelengthCount() { return GetWavelengthCount(); }
    rt::Timer& RepeatTimer();

    // --- Calibration steps ----------------------------------------------------------------------
    virtual bool StartCalibration();
    virtual CalibrationStatus GetCalProgressStatus();
    // The library's progress code as a calibration status; an unknown code is logged and gives 0.
    CalibrationStatus CalibrationStatusOf(int64_t code);

    // --- Status poll ----------------------------------------------------------------------------
    virtual void CheckStatus();
    virtual const std::vector<std::string>& ExpectedMeasurements() const { return mExpectedMeasurements; }
    virtual void ExpectedMeasurements(std::vector<std::string> value) {
        mExpectedMeasurements = std::move(value);
    }

    // --- Instrument text commands, display prompts and working modes ----------------------------
    virtual bool Prompt(const std::string& text, bool block, double delay);
    virtual bool SpotStart();
    virtual void ClearDisplay();
    virtual bool SpotStop();
    virtual int64_t GetSwitchPosition();
    virtual std::string GetCalibration();
    virtual bool StartTaskListPaper();
    virtual void StartCurrentMode();
    virtual void ClearAndStart();

    // --- Reported state properties --------------------------------------------------------------
    bool IsCalibrating() const { return mIsCalibrating; }
    void IsCalibrating(bool value);
    bool isBlocked() const { return misBlocked; }
    void isBlocked(bool value);
    Scanmode CurrentMode() const { return mCurrentMode; }
    void CurrentMode(Scanmode value);
    double PromptDelay() const { return mPromptDelay; }
    void PromptDelay(double value);
    double PatchWidth() const { return mPatchWidth; }
    void PatchWidth(double value);
    int64_t ExpectedPatches() const { return mExpectedPatches; }
    void ExpectedPatches(int64_t value);
    int64_t AverageCount() const { return mAverageCount; }
    void AverageCount(int64_t value);
    int64_t AverageScanCount() const { return mAverageScanCount; }
    void AverageScanCount(int64_t value);
    int64_t SwitchPosition();
    void SwitchPosition(int64_t) {}  // the position is the instrument's; it cannot be set here
    int64_t DesiredSwitchPosition() const { return mDesiredSwitchPosition; }
    void DesiredSwitchPosition(int64_t value) { mDesiredSwitchPosition = value; }

    // --- Measurement retrieval and hand-over ----------------------------------------------------
    virtual std::shared_ptr<SpectralSet> GetScan(int64_t patch, bool paper);
    virtual std::vector<std::shared_ptr<SpectralSet>> GetScans(int64_t lastPatch, bool paper);
    virtual void SendSpectralToMain(const std::vector<std::shared_ptr<SpectralSet>>& sets);
    virtual std::shared_ptr<SpectralSet> getMeasurement(bool paper);
    virtual void SendSpectralToMain(const std::shared_ptr<SpectralSet>& set);
    virtual const std::vector<std::string>& SpectralSetNames() const { return mSpectralSetNames; }
    virtual void GetSpectralSetNames();
    bool isPaperScan() const { return misPaperScan; }
    void isPaperScan(bool value) { misPaperScan = value; }

    // --- Fields ---------------------------------------------------------------------------------
    bool ScanRunning = false;
    bool SpotRunning = false;
    int64_t mSwitchPosition = -2;  // -2: never read
    bool UseAutoScan = false;
    bool mDeviceConnected = false;
    double mInterfaceVersion = 0;  // 0: not read yet
    std::string mSerialNumber;
    std::string mAvailableSettings;
    bool mScanIsSupported = false;
    std::string mgetcalmode;
    std::string mgetcalSteps;
    int64_t LastReportedErrorCode = 0;
    ScanStatus laststatus = -1;
    int64_t lastmode = -2;
    int64_t TaskListPaperCount = 0;
    std::vector<std::string> mExpectedMeasurements;
    int64_t CurrentCalibrationStep = 0;
    bool mIsCalibrating = false;
    bool misBlocked = false;
    Scanmode mCurrentMode = 4;
    double mPromptDelay = 0;
    double mPatchWidth = 8.0;
    int64_t mExpectedPatches = 10;
    int64_t mAverageCount = 0;
    int64_t mAverageScanCount = 0;
    int64_t mDesiredSwitchPosition = -1;
    bool misPaperScan = false;
    std::vector<std::string> mSpectralSetNames;

    // --- Link through a child process (the helper never starts it) -------------------------------
    virtual void HelperQuitHandler(ShellProcess& shell);
    virtual void HelperDataAvailableHandler(ShellProcess& shell);
    virtual void PollTimerAction(rt::Timer& timer);
    virtual void CancelTimerHandler(rt::Timer& timer);
    bool mHelperConnected() const { return mmHelperConnected; }
    void mHelperConnected(bool value) { mmHelperConnected = value; }
    bool HelperConnected() const { return mHelperConnected(); }
    rt::Timer& PollTimer();
    rt::Timer& CancelTimer();

    std::shared_ptr<ShellProcess> eXactShell;
    std::string ShellBuffer;
    bool mmHelperConnected = false;

    bool HasSocket() const { return mSocket != nullptr; }
    bool HasRepeatTimer() const { return mRepeatTimer != nullptr; }

  protected:
    // Events: hooks that a concrete class may implement; without one, raising does nothing.
    virtual void Event_Open() {}
    virtual void Event_ConnectionInit() {}
    virtual void Event_UnknownCommand(const std::string& line) { (void)line; }
    virtual void Event_SocketError(int64_t code) { (void)code; }

    virtual void Event_HelperConnect(bool connected) { (void)connected; }
    virtual void Event_CleanupDone() {}
    virtual void Event_DeviceConnect(bool connected) { (void)connected; }

    void RaiseConnectionInit() { Event_ConnectionInit(); }
    void RaiseUnknownCommand(const std::string& line) { Event_UnknownCommand(line); }

    // Link through a child process: blocks of a long message, terminated lines on standard
    // output, and the standard input that the poll timer reads.
    std::string CheckShellBuffer(const std::string& text);
    void DoStandardOutWrite(const std::string& text);
    virtual LineInput& ShellStandardInput();

  private:
    struct CommandArm {
        std::string_view word;
        void (*run)(XRiteDevice& device, const CommandLine& command);
    };
    static std::span<const CommandArm> CommandArms();

    void RaiseOpen();
    // The wait of a prompt: a plain hold that a failing link or a termination signal cuts short.
    void HoldForPrompt(double seconds);
    // The "Connect" arm: one connection after another while "Connect"s wait for one of their own.
    void ConnectArm(bool flag);
    // One connection with its follow-up queries and the reconnect timer; true when it succeeded.
    bool ConnectWithQueries(bool flag);
    // A disconnect or loss of the instrument: a running "Connect"'s result no longer holds for
    // the "Connect"s that arrive after it.
    void NoteInstrumentGone();
    // A "Connect" is running; the ones that arrived meanwhile, answered with its result; the
    // ones that arrived after the instrument went inside it, run after it as one connection.
    bool mConnectRunning = false;
    int64_t mConnectsJoined = 0;
    bool mConnectOutdated = false;
    int64_t mConnectsWaiting = 0;
    // A "Quit" line's events are running.
    bool mQuitEventsRunning = false;
    // After a mode has started: the spectral-set names and the switch position, then the result.
    bool StartedWithReport(bool started);
    void ReportSetNamesAndSwitch();
    std::shared_ptr<CMSpectral> GetReflectance(int64_t set);

    // Calibration: one step of the list, and how it ended.
    enum class CalibrationStepOutcome { NoStepLeft, Refused, StartedOnInstrument, DoneInSoftware };
    bool PerformNextCalibrationStep();
    // The run from its next step on, as far as it goes now: the outcome that ended it
    // (DoneInSoftware for a software run that reached its end and was reported "Calibrated").
    CalibrationStepOutcome ContinueCalibration();
    CalibrationStepOutcome CarryOutNextCalibrationStep(const std::vector<std::string>& steps);
    // Ends a run whose step was refused, failed or could not run: "Calibrating False", the
    // library's error if it holds a new one, "CancelCalibration False". An error that the report
    // itself meets is handed back, not raised, so the ending is always whole.
    [[nodiscard]] std::exception_ptr EndUnfinishedCalibration();

    // The status poll's steps.
    void FollowSwitchPosition();
    void FollowCalibrationProgress();
    void HandOverPaperSpot();
    void FollowScanStatus();
    void CollectIdleScan();
    void CollectCompletedScan();
    void SendScans(int64_t count, std::string_view logText);
    void MeasureSubstrateStep();

    // Commands from the child process or the standard input of the shell-side link.
    void DispatchShellLines(const std::string& text, std::string_view note);
    std::weak_ptr<XRiteDevice> WeakSelf() { return weak_from_this(); }

    // The framing of the link in both directions. The socket hands every received byte to it,
    // so the received messages wait here, each bounded, until the data handler takes them.
    rt::MessageLink mLink{rt::Framing::Terminator, kMaxMessageBytes};
    std::unique_ptr<rt::LocalSocket> mSocket;
    std::unique_ptr<rt::Timer> mRepeatTimer;
    std::unique_ptr<rt::StdinReader> mInputReader;
    std::unique_ptr<rt::Timer> mPollTimer;
    std::unique_ptr<rt::Timer> mCancelTimer;
    std::unique_ptr<LineInput> mShellInput;
    // The child's output after its last line end: the start of a line still arriving.
    std::string mShellPartialLine;
};

}  // namespace exact
