// The members of a link through a child process instead of the socket: the child's output, its
// end, standard input read by a timer, terminated messages on standard output, long messages in
// blocks, and the clean-up timer. The helper itself never starts this link.

#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "exact_helper/App.h"
#include "exact_helper/ShellLink.h"
#include "exact_helper/XRiteDevice.h"
#include "runtime/Application.h"
#include "runtime/Pieces.h"
#include "runtime/SystemLog.h"
#include "runtime/Text.h"

namespace exact {

namespace {

constexpr int kPollPeriodMs = 500;
constexpr int kCancelPeriodMs = 2000;
constexpr int kStandardOutEventBudgetMs = 1;

constexpr std::string_view kBlockStart = "<VXBS> ";
constexpr std::string_view kBlockEnd = " <VXBE>";

constexpr char kLineEnd = '\n';

// A timer made on its first use, switched off, whose action runs the device object's handler
// while the object lives.
rt::Timer& TimerOnFirstUse(std::unique_ptr<rt::Timer>& timer, std::weak_ptr<XRiteDevice> device,
                           void (XRiteDevice::*handler)(rt::Timer&), int periodMs) {
    if (!timer) {
        timer = std::make_unique<rt::Timer>(std::function<void()>{}, periodMs, rt::Timer::Mode::Off);
        timer->SetAction([device = std::move(device), handler, fired = timer.get()] {
            if (auto owner = device.lock()) (owner.get()->*handler)(*fired);
        });
    }
    return *timer;
}

}  // namespace

void XRiteDevice::HelperDataAvailableHandler(ShellProcess& shell) {
    const std::string output = shell.ReadAll();
    // Only whole lines are commands; the start of a line waits for the rest of it.
    const size_t lastLineEnd = output.rfind(kLineEnd);
    if (lastLineEnd == std::string::npos) {
        mShellPartialLine += output;
    } else {
        // Taken out before the dispatch, so a nested run of this handler starts after them.
        const std::string lines = std::exchange(mShellPartialLine, output.substr(lastLineEnd + 1)) +
                                  output.substr(0, lastLineEnd + 1);
        DispatchShellLines(lines, "Splitting commands");
    }
    shell.Poll();
}

void XRiteDevice::HelperQuitHandler(ShellProcess& shell) {
    // Handlers that cannot be detached change nothing once the process object is closed.
    try {
        shell.SetDataAvailableHandler({});
    } catch (...) {
    }
    try {
        shell.SetCompletedHandler({});
    } catch (...) {
    }
    shell.Close();
    mmHelperConnected = false;
    Event_HelperConnect(false);
}

std::string XRiteDevice::CheckShellBuffer(const std::string& text) {
    if (!text.starts_with(kBlockStart)) return text;
    // Only the newly added text, and the few characters before it that could begin an end
    // marker, need searching: a block arriving in many pieces is searched once.
    const size_t searchFrom =
        ShellBuffer.size() >= kBlockEnd.size() ? ShellBuffer.size() - kBlockEnd.size() + 1 : 0;
    ShellBuffer.append(text, kBlockStart.size());
    const size_t end = ShellBuffer.find(kBlockEnd, searchFrom);
    if (end == std::string::npos) return {};
    // What follows the end marker belongs to the next block.
    std::string block = ShellBuffer.substr(0, end);
    ShellBuffer.erase(0, end + kBlockEnd.size());
    return block;
}

void XRiteDevice::DoStandardOutWrite(const std::string& text) {
    rt::StdOutLine(mLink.Framed({text}));
    App::Current().ProcessEvents(kStandardOutEventBudgetMs);
}

void XRiteDevice::PollTimerAction(rt::Timer& timer) {
    auto& app = App::Current();
    auto& input = ShellStandardInput();
    // One pass per tick over the lines that are already waiting: the timer action never waits
    // for input, so the event loop goes on while standard input is quiet or has ended.
    while (!app.QuitApp && !input.AtEnd()) {
        const auto line = input.ReadWaitingLine();
        if (!line) break;
        DispatchShellLines(*line, "Separated commands ********");
    }
    rt::YieldThread();
    if (app.QuitApp) timer.SetMode(rt::Timer::Mode::Single);
}

void XRiteDevice::CancelTimerHandler(rt::Timer&) {
    if (mSocket && mSocket->IsConnected()) mSocket->Close();
    if (eXactShell && eXactShell->IsRunning()) eXactShell->Close();
    Event_CleanupDone();
}

rt::Timer& XRiteDevice::PollTimer() {
    return TimerOnFirstUse(mPollTimer, WeakSelf(), &XRiteDevice::PollTimerAction, kPollPeriodMs);
}

rt::Timer& XRiteDevice::CancelTimer() {
    return TimerOnFirstUse(mCancelTimer, WeakSelf(), &XRiteDevice::CancelTimerHandler, kCancelPeriodMs);
}

LineInput& XRiteDevice::ShellStandardInput() {
    if (!mShellInput) mShellInput = std::make_unique<DescriptorLineInput>(STDIN_FILENO);
    return *mShellInput;
}

void XRiteDevice::DispatchShellLines(const std::string& text, std::string_view note) {
    const std::string_view trimmed = rt::TrimmedView(text);
    if (trimmed.find(kLineEnd) == std::string_view::npos) {
        if (!trimmed.empty()) ProcessCommands(std::string(trimmed));
        return;
    }
    rt::Pieces(trimmed, kLineEnd).ForEach([this, note](std::string_view piece) {
        rt::SystemLog(rt::LogLevel::Info, note);
        const std::string_view command = rt::TrimmedView(piece);
        if (!command.empty()) ProcessCommands(std::string(command));
        rt::YieldThread();
    });
}

}  // namespace exact
