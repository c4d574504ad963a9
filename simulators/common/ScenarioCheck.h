#pragma once
// The checks that every simulator's scenario reader makes of its JSON file: members that the
// reader does not know and values of the wrong type are errors naming their place
// ("devices[0].status.open: must be an integer"), so a mistyped scenario never runs silently as
// the default instrument. What a broken scenario then does is each simulator's own choice.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace simscenario {

// Member order is kept: some simulators hand out a scenario's entries in the order written.
using Json = nlohmann::ordered_json;

// A scenario that cannot be used: unreadable, not JSON, an unknown member or a value of the wrong
// type. The text is "<place>: <what is wrong>".
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what);

// The place of a member and of an array item: "scan" + "count" is "scan.count" ("count" at the
// top, where `where` is empty), "failures" + 2 is "failures[2]".
std::string Key(const std::string& where, const std::string& key);
std::string Item(const std::string& where, std::size_t index);

// The whole file; "cannot read the scenario <path>" when it cannot be read.
std::string ReadFile(const std::string& path);
// The parsed text; "scenario: not valid JSON: ..." when it is none.
Json Parse(const std::string& text);

// `node` must be an object whose members are all among `allowed`.
void CheckMembers(const Json& node, const std::string& where, std::initializer_list<const char*> allowed);
// The member, or nullptr when the object has none of that name.
const Json* Member(const Json& object, const char* name);

bool Bool(const Json& value, const std::string& where);
// An integer between low and high (a number beyond 64 bits counts as beyond high).
int64_t Integer(const Json& value, const std::string& where, int64_t low, int64_t high);
int32_t Int32(const Json& value, const std::string& where);
uint32_t Uint32(const Json& value, const std::string& where);
double Number(const Json& value, const std::string& where);
std::string Text(const Json& value, const std::string& where);
const Json& Array(const Json& value, const std::string& where);

// Each item of an array read by `each(item, place)`.
template <typename T, typename F>
std::vector<T> List(const Json& value, const std::string& where, F&& each) {
    const Json& array = Array(value, where);
    std::vector<T> items;
    items.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) items.push_back(each(array[i], Item(where, i)));
    return items;
}

}  // namespace simscenario
