#pragma once
// The example scenarios of simulators/examples/, which are installed for integrators, read from the
// source tree at test time: a test that uses one checks the file as it is shipped. Needs the
// compile definition SENVOLA_SOURCE_DIR.

#include <string>

#include "tests/support/SourceFile.h"

namespace e2e {

inline std::string ExampleScenario(const std::string& name) {
    return SourceFile("simulators/examples/" + name);
}

}  // namespace e2e
