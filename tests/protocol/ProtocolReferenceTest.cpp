// docs/protocol.md against the command words the helpers really dispatch on, as each helper
// lists them, and the helpers' independence of the simulated vendor libraries.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "barcode_helper/App.h"
#include "exact_helper/eXactDevice.h"
#include "i1io_helper/i1IODevice.h"
#include "tests/support/SourceFile.h"

namespace {

namespace fs = std::filesystem;
using WordSet = std::set<std::string>;

const fs::path kSource = SENVOLA_SOURCE_DIR;

std::vector<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), last; it != last; ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

WordSet Words(const std::vector<std::string_view>& words) { return WordSet(words.begin(), words.end()); }

// What each helper dispatches on, by the helper's name as the reference's sections use it.
std::map<std::string, WordSet> CodeWords() {
    std::map<std::string, WordSet> words;
    words["Senvolai1IOHelper"] = Words(i1io::i1IODevice::CommandWords());
    // The eXact device answers the words the shared table does not know.
    words["SenvolaEXactHelper"] = Words(exact::XRiteDevice::CommandWords());
    words["SenvolaEXactHelper"].merge(Words(exact::eXactDevice::ExactCommandWords()));
    words["VX2DBarcodeHelper"] = Words(barcode::App::CommandWords());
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
