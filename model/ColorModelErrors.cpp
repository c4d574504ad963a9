/*
 * Builds the model's two exceptions, each passing code -1 and two fixed texts to
 * rt::RuntimeException.
 */
#include "model/ColorModelErrors.h"

InvalidChannelIndexException::InvalidChannelIndexException()
    : rt::RuntimeException(-1, "Invalid Channel Index Referenced", "Indexed Channel Does Not Exist") {}

IncompatibleViewingConditionException::IncompatibleViewingConditionException()
    : rt::RuntimeException(-1, "Illuminant and Observer must match between samples.",
                           "Illuminant and Observer must match between samples.") {}
