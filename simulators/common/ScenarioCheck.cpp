/*
 * Helpers that each scenario reader calls on its JSON. Each check either returns the value in the
 * requested C++ type or throws ScenarioError through Fail. The place in the message is built by
 * Key and Item, so it names the member. A reader takes the text from ReadFile, parses it with
 * Parse, and walks the tree, calling CheckMembers on each object before reading its members.
 */
#include "simulators/common/ScenarioCheck.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

namespace simscenario {

void Fail(const std::string& where, const std::string& what) { throw ScenarioError(where + ": " + what); }

std::string Key(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
}

std::string Item(const std::string& where, std::size_t index) {
    return where + "[" + std::to_string(index) + "]";
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ScenarioError("cannot read the scenario " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Json Parse(const std::string& text) {
    try {
        // The parser's exceptions become ScenarioError; Fail never returns, so nothing is needed
        // after the catch.
        return Json::parse(text);
    } catch (const Json::exception& e) {
        Fail("scenario", std::string("not valid JSON: ") + e.what());
    }
}

void CheckMembers(const Json& node, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!node.is_object()) Fail(where, "must be an object");
    for (const auto& member : node.items()) {
        const std::string& name = member.key();
        // Names are compared exactly, so "Count" is unknown where "count" is allowed.
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; }))
            Fail(where, "unknown member \"" + name + "\"");
    }
}

const Json* Member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool Bool(const Json& value, const std::string& where) {
    if (!value.is_boolean()) Fail(where, "must be true or false");
    return value.get<bool>();
}

int64_t Integer(const Json& value, const std::string& where, int64_t low, int64_t high) {
    if (!value.is_number_integer()) Fail(where, "must be an integer");
    // An unsigned value above the int64 maximum becomes that maximum, so the range check judges it
    // as large instead of get<int64_t> turning it negative.
    const int64_t n =
        value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
            ? std::numeric_limits<int64_t>::max()
            : value.get<int64_t>();
    if (n < low || n > high) Fail(where, "out of range");
    return n;
}

int32_t Int32(const Json& value, const std::string& where) {
    return int32_t(
        Integer(value, where, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint32_t Uint32(const Json& value, const std::string& where) {
    // The range 0 to UINT32_MAX fits in int64, so a negative JSON integer is refused as out of
    // range.
    return uint32_t(Integer(value, where, 0, std::numeric_limits<uint32_t>::max()));
}

double Number(const Json& value, const std::string& where) {
    if (!value.is_number()) Fail(where, "must be a number");
    // JSON integers pass too and are converted to double.
    return value.get<double>();
}

std::string Text(const Json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a text");
    return value.get<std::string>();
}

const Json& Array(const Json& value, const std::string& where) {
    if (!value.is_array()) Fail(where, "must be an array");
    return value;
}

}  // namespace simscenario
