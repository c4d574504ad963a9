// The argument of "ScanRZT" as the helper takes it apart: Base64 first, then the patch list, then
// every patch's point and colour. The whole tree of the list must agree with an ordinary ordered
// parse on every text, accepted or refused, and the compact reader the helper uses with the tree.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i1io_helper/PatchListReader.h"
#include "i1io_helper/RZTPatch.h"
#include "runtime/Errors.h"
#include "runtime/Text.h"
#include "tests/i1io/PatchListTree.h"

namespace {

void ReadPatches(const std::string& text) {
    std::optional<JSONNode> ordinary;
    try {
        ordinary = JSONNode::parse(text);
    } catch (const JSONNode::exception&) {
    }
    JSONNode list;
    try {
        list = i1io_tests::ReadPatchList(text);
    } catch (const i1io::PatchListSyntaxError&) {
        // Blank text is the empty list for the tree and no JSON for the ordinary parse.
        if (ordinary) std::abort();
        return;
    }
    if (!rt::Trim(text).empty() && (!ordinary || ordinary->dump() != list.dump())) std::abort();
    // The compact reader the scan uses gives the same patches, in the same order.
    i1io::PatchList patches;
    try {
        patches = i1io::ReadPatches(text);
    } catch (const rt::TypeMismatchException&) {
        if (list.is_object()) std::abort();
        return;
    }
    if (!list.is_object() || patches.size() != list.size()) std::abort();
    // Each patch's coordinates as the scan reads them, to the bit, or the refusal: the same from
    // the compact reader as from the tree.
    const auto coordinates = [](JSONNode value, const std::string& id) -> std::string {
        try {
            const i1io::RZTPatch patch(std::move(value), id);
            std::string text;
            for (const bool isX : {true, false}) {
                try {
                    char exact[64];
                    std::snprintf(exact, sizeof exact, "%a ", isX ? patch.X() : patch.Y());
                    text += exact;
                } catch (const rt::RuntimeException&) {
                    text += "not a number ";
                }
            }
            return text;
        } catch (const rt::RuntimeException&) {
            return "not an object";
        }
    };
    size_t index = 0;
    for (auto& [id, value] : list.items()) {
        const i1io::PatchEntry entry = patches[index++];
        if (entry.id != id || coordinates(entry.Value(), id) != coordinates(value, id)) std::abort();
        try {
            const i1io::RZTPatch patch(std::move(value), id);
            volatile float x = patch.Point().X;
            volatile uint8_t alpha = patch.RGBColor().Alpha;
            (void)x;
            (void)alpha;
        } catch (const rt::RuntimeException&) {
            // A member that is no patch, or a coordinate that is no number: the scan's failure path.
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (std::optional<std::string> decoded = rt::Base64Decode(input)) ReadPatches(*decoded);
    ReadPatches(std::string(input));
    return 0;
}
