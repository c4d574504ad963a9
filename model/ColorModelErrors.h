#pragma once
// The data model's own errors.

#include "runtime/Errors.h"

// A coordinate index outside the colour value, or a curve object without "Coordinates".
class InvalidChannelIndexException : public rt::RuntimeException {
  public:
    InvalidChannelIndexException();
};

// Two L*a*b* values with different illuminants or observers.
class IncompatibleViewingConditionException : public rt::RuntimeException {
  public:
    IncompatibleViewingConditionException();
};
