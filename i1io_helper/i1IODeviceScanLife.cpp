// The life of a chart scan or patch list, the one place that knows what a running scan is: its
// begin, the watch for a cancel among the lines that wait meanwhile, the loss of the link, a write
// that failed inside it, and the one finish every way out of it passes. A new way out of a scan
// is a change here.

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/SenvolaSerialHelperCommands.h"
#include "i1io_helper/i1IODevice.h"
#include "runtime/Errors.h"
#include "runtime/Pieces.h"
#include "runtime/TerminationRequest.h"
#include "runtime/Text.h"

namespace i1io {

namespace {

// `text` with its CR and LF deleted equals `expected` under the system's text comparison.
bool EqualsWithoutLineEnds(std::string_view text, std::string_view expected) {
    size_t at = 0;
    for (const char c : text) {
        if (rt::IsLineEnd(c)) continue;
        if (at == expected.size() || !rt::TextEquals(std::string_view(&c, 1), expected.substr(at, 1)))
            return false;
        ++at;
    }
    return at == expected.size();
}

enum class CancelLine { Other, CancelTrue, CancelFalse, Quit };

// What a waiting line will do to a running operation once the dispatcher reads it. Only its
// command word and first argument decide, read as views of the received text: the dispatcher's
// cleaning trims both ends and deletes the CR and LF inside, which moves no blank, so the words
// of the received text, their line ends left out, are the dispatcher's words.
CancelLine ReadCancelLine(std::string_view received) {
    const rt::CommandWords words(rt::TrimmedView(received));
    if (EqualsWithoutLineEnds(words.word, "Quit")) return CancelLine::Quit;
    if (!EqualsWithoutLineEnds(words.word, "CancelScan")) return CancelLine::Other;
    // The dispatcher's CBool: the argument, trimmed at both ends, is "True".
    return EqualsWithoutLineEnds(rt::TrimmedView(words.first), "True") ? CancelLine::CancelTrue
                                                                       : CancelLine::CancelFalse;
}

}  // namespace

void i1IODevice::CancelScan(bool value) {
    mScan.cancel = value;
    if (value) RaiseCancelScan();
}

// The operation's steps say how it ends; the finish runs once they are over, whatever ended them.
void i1IODevice::RunScan(const std::function<ScanEnd()>& steps) {
    mScan.running = true;
    mScan.writeFailed = false;
    mScan.cancelOnLinkLoss = mLinkUp && mIPC && mIPC->IsConnected();
    ScanEnd end;
    try {
        end = steps();
    } catch (...) {
        end = FailedScan(std::current_exception());
    }
    FinishScan(end);
}

// Long operations dispatch nothing while they run (the row callbacks of a chart scan run deep
// inside the command that started it), yet honour what the main application sent meanwhile:
// LookForCancel takes in what has arrived and reads the complete lines waiting. Every line read
// is still dispatched, in order, after the operation.
void i1IODevice::StartCancelWatch() {
    // A cancel asked for before the operation began is not its own.
    CancelScan(false);
    // Lines an earlier scan has read have done their work there.
    mScan.cancelCursor = std::max(mScan.cancelCursor, mLink.FirstWaiting());
}

void i1IODevice::LookForCancel() {
    if (!mIPC) return;
    mIPC->Receive();
    // In the order the dispatcher would run them, so the last cancel line read decides.
    mLink.LookAhead(mScan.cancelCursor, [this](std::string_view received) {
        switch (ReadCancelLine(received)) {
            case CancelLine::CancelTrue:
                mScan.cancel = true;
                break;
            case CancelLine::CancelFalse:
                mScan.cancel = false;
                break;
            case CancelLine::Quit:
                mScan.quitAhead = true;
                break;
            case CancelLine::Other:
                break;
        }
    });
    // The helper ends once the "Quit" runs: the rest of the operation would be cut off anyway.
    if (mScan.quitAhead) mScan.cancel = true;
    // The main application is gone: the rest of the operation would reach nobody. A link that
    // was already down when the scan began (commands from standard input) cancels nothing.
    if (LinkLostDuringScan()) mScan.cancel = true;
    // A termination signal ends the operation the same way.
    if (rt::TerminationRequested()) mScan.cancel = true;
}

bool i1IODevice::LinkLostDuringScan() const {
    return mScan.writeFailed || (mScan.cancelOnLinkLoss && mIPC && !mIPC->IsConnected());
}

bool i1IODevice::HoldWriteFailureForFinish() {
    if (!mScan.running) return false;
    // The scan may be inside the table library's own call: closing the device there would pull
    // it from under the library. The scan cancels at its next row or patch instead, and its
    // finish closes the device once the table is at rest.
    mScan.writeFailed = true;
    return true;
}

void i1IODevice::ReportMissingFunction(const std::exception_ptr& error) {
    const rt::RuntimeException runtime = rt::ToRuntimeException(error);
    if (runtime.ErrorNumber == rt::kFunctionNotFoundErrorNumber) WriteError(runtime.Message);
}

i1IODevice::ScanEnd i1IODevice::FailedScan(const std::exception_ptr& error) {
    ReportMissingFunction(error);
    return {.complete = std::pair{false, false}};
}

// The one finish of chart scans and patch lists. Each of its steps stands on its own: an error in
// one is reported and the finish goes on with the next, so it is never left half done or begun
// again.
void i1IODevice::FinishScan(const ScanEnd& end) {
    const auto step = [this](auto action) {
        try {
            action();
        } catch (...) {
            WriteError(rt::ToRuntimeException(std::current_exception()).Message);
        }
    };
    if (end.ledBefore) step([&] { SetOption(nullptr, "IndicatorLedKey", end.ledBefore); });
    if (end.complete) {
        step([&] {
            WriteToSocket({"ScanComplete", BoolText(end.complete->first), BoolText(end.complete->second)});
        });
    }
    // The main application is gone, or a termination signal ends the helper: nobody takes the
    // table over, so it is left at rest.
    const bool leaveAtRest =
        end.complete && HandleIsSet() && (LinkLostDuringScan() || rt::TerminationRequested());
    if (end.ledAfter) step([&] { SetOption(nullptr, "IndicatorLedKey", end.ledAfter); });
    if (end.forgetCorners && !RememberPositions()) {
        step([&] {
            WritetoLog("Clearing remembered positions");
            clearPositions(true);
        });
    }
    if (end.goHome || leaveAtRest) {
        step([&] { MoveToHomePosition(); });
        step([&] { HoldPosition(nullptr, false); });
    }
    if (end.ledOff || leaveAtRest) step([&] { SetOption(nullptr, "IndicatorLedKey", "IndicatorLedOff"); });
    step([&] { ConnectionCheckOn(); });
    mScan.running = false;
    // The close that a failed write asks for, held back until the table is at rest.
    if (std::exchange(mScan.writeFailed, false)) step([&] { Close(); });
}

}  // namespace i1io
