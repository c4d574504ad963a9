#pragma once
// The example scenarios of simulators/examples/, which are installed for integrators, read from the
// source tree at test time: a test that uses one checks the file as it is shipped. Needs the
// compile definition SENVOLA_SOURCE_DIR.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace e2e {

inline std::string ExampleScenario(const std::string& name) {
    std::ifstream in(std::string(SENVOLA_SOURCE_DIR) + "/simulators/examples/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "no example scenario " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace e2e
