/*
 * Reports, through a relaxed atomic load, whether the file-local termination flag has been set.
 */
#include "runtime/TerminationRequest.h"

#include <atomic>

namespace rt {

namespace {

std::atomic<bool> gTerminationRequested{false};

}  // namespace

bool TerminationRequested() { return gTerminationRequested.load(std::memory_order_relaxed); }

}  // namespace rt
