// docs/protocol.md against the command words the helpers really dispatch on, read from the
// dispatcher sources, and the helpers' independence of the simulated vendor libraries.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SourceFile.h"

namespace {

namespace fs = std::filesystem;
using WordSet = std::set<std::string>;

const fs::path kSource = SENVOLA_SOURCE_DIR;

// The part of `text` from the first `begin` to the next `end` after it.
std::string Region(const std::string& text, const std::string& begin, const std::string& end) {
    const size_t from = text.find(begin);
    if (from == std::string::npos) return {};
    const size_t to = text.find(end, from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::vector<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), last; it != last; ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

size_t Count(const std::string& text, const std::regex& pattern) {
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// The words of a dispatcher table: one row per arm, `{"Word", <the arm's lambda>`. Every lambda
// of the table must have come with a word, so a row written in another shape fails here rather
// than drop out of the comparison unnoticed.
WordSet TableWords(const std::string& file, const std::string& begin, const std::string& end,
                   const std::string& lambda) {
    const std::string table = Region(e2e::SourceFile(file), begin, end);
    const std::vector<std::string> words = Matches(table, std::regex(R"re(\n\s*\{"(\w+)",)re"));
    EXPECT_FALSE(words.empty()) << "no command table found in " << file;
    EXPECT_EQ(words.size(), Count(table, std::regex(lambda))) << "a row of " << file << " was not read";
    return WordSet(words.begin(), words.end());
}

// What each helper dispatches on, by the helper's name as the reference's sections use it.
std::map<std::string, WordSet> CodeWords() {
    std::map<std::string, WordSet> words;
    words["Senvolai1IOHelper"] = TableWords("i1io_helper/i1IODeviceDispatcher.cpp", "CommandTable() {",
                                            "return table;", R"re(\[\]\(D&)re");
    WordSet exact = TableWords("exact_helper/DeviceDispatcher.cpp", "kArms[] = {", "\n    };",
                               R"re(\[\]\(XRiteDevice&)re");
    // The eXact device answers the words the shared table does not know.
    for (const std::string& word : Matches(e2e::SourceFile("exact_helper/eXactDevice.cpp"),
                                           std::regex(R"re(TextEquals\(command\.word, "(\w+)"\))re"))) {
        exact.insert(word);
    }
    words["SenvolaEXactHelper"] = exact;
    const std::vector<std::string> barcode = Matches(e2e::SourceFile("barcode_helper/App.cpp"),
                                                     std::regex(R"re(TextEquals\(command, "(\w+)"\))re"));
    EXPECT_FALSE(barcode.empty()) << "no command found in barcode_helper/App.cpp";
    words["VX2DBarcodeHelper"] = WordSet(barcode.begin(), barcode.end());
    return words;
}

// The first word of each table row under a "### Commands" heading, by "## <helper>" section.
std::map<std::string, WordSet> ReferenceWords() {
    std::map<std::string, WordSet> words;
    std::istringstream lines(e2e::SourceFile("docs/protocol.md"));
    const std::regex row(R"re(^\| `(\w+)[^`]*` \|)re");
    std::string helper;
    bool inCommands = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("## ", 0) == 0) {
            helper = line.substr(3);
            inCommands = false;
        } else if (line.rfind("### ", 0) == 0) {
            inCommands = line.rfind("### Commands", 0) == 0;
        } else if (std::smatch match; inCommands && std::regex_search(line, match, row)) {
            words[helper].insert(match[1].str());
        }
    }
    return words;
}

std::string Listed(const WordSet& words) {
    std::string text;
    for (const std::string& word : words) text += " " + word;
    return text;
}

TEST(ProtocolReference, ListsEveryWordEachHelperDispatches) {
    const std::map<std::string, WordSet> reference = ReferenceWords();
    for (const auto& [helper, words] : CodeWords()) {
        WordSet missing;
        const auto documented = reference.find(helper);
        for (const std::string& word : words) {
            if (documented == reference.end() || !documented->second.count(word)) missing.insert(word);
        }
        EXPECT_TRUE(missing.empty()) << "docs/protocol.md lacks, for " << helper << ":" << Listed(missing);
    }
}

TEST(ProtocolReference, ListsNoWordAHelperDoesNotDispatch) {
    const std::map<std::string, WordSet> code = CodeWords();
    for (const auto& [helper, words] : ReferenceWords()) {
        const auto dispatched = code.find(helper);
        ASSERT_NE(dispatched, code.end())
            << "docs/protocol.md lists commands of an unknown helper " << helper;
        WordSet stale;
        for (const std::string& word : words) {
            if (!dispatched->second.count(word)) stale.insert(word);
        }
        EXPECT_TRUE(stale.empty()) << "docs/protocol.md lists, for " << helper
                                   << ", words no dispatcher has:" << Listed(stale);
    }
}

// Each schema file of docs/schemas/ is named in the reference, and each one it names is there.
TEST(ProtocolReference, NamesEverySchemaFileThereIs) {
    WordSet files;
    for (const auto& entry : fs::directory_iterator(kSource / "docs/schemas")) {
        files.insert(entry.path().filename().string());
    }
    const std::vector<std::string> named =
        Matches(e2e::SourceFile("docs/protocol.md"), std::regex(R"re(`([\w.]+\.schema\.json)`)re"));
    EXPECT_EQ(WordSet(named.begin(), named.end()), files);
    EXPECT_GE(files.size(), 4u);
}

// The helpers build against the vendor interfaces in vendor/ only, so a real vendor library can
// replace a simulated one; nothing of theirs may reach into simulators/.
TEST(HelperSources, UseNothingFromTheSimulators) {
    const std::regex include(R"re(#\s*include\s*[<"][^>"]*simulators/)re");
    const std::regex buildRule(R"re(simulators|sim_i1|exact_sim)re");
    for (const char* folder :
         {"i1io_helper", "exact_helper", "barcode_helper", "common", "runtime", "model", "vendor"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
            if (!entry.is_regular_file()) continue;
            const fs::path relative = fs::relative(entry.path(), kSource);
            const std::string name = entry.path().filename().string();
            const std::string ext = entry.path().extension().string();
            if (name == "CMakeLists.txt") {
                EXPECT_FALSE(std::regex_search(e2e::SourceFile(relative), buildRule))
                    << relative << " refers to the simulators";
            } else if (ext == ".h" || ext == ".cpp" || ext == ".c") {
                EXPECT_FALSE(std::regex_search(e2e::SourceFile(relative), include))
                    << relative << " includes a file from simulators/";
            }
        }
    }
}

}  // namespace
