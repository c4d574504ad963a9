#pragma once
// A file of the source tree read whole at test time, so that a test checks the file as it is kept
// (a document, a source, an example shipped to integrators). Needs the compile definition
// SENVOLA_SOURCE_DIR.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace e2e {

// `path` relative to the source tree (an absolute one is taken as it is); a file that cannot be
// read fails the test and gives an empty text.
inline std::string SourceFile(const std::filesystem::path& path) {
    const std::filesystem::path file = std::filesystem::path(SENVOLA_SOURCE_DIR) / path;
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace e2e
