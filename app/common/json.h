// JSON values keep the insertion order of their maps everywhere in the
// application. Content equality treats maps as unordered, lists as ordered,
// 10 as equal to 10.0 and a NaN as equal to itself; the hash agrees with it.
//
//   jsonEquals(Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"b":2,"a":1.0})"))  // true
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "app/common/number.h"

namespace zorvik {

using Json = nlohmann::ordered_json;

bool jsonEquals(const Json& a, const Json& b);
std::size_t jsonHash(const Json& value);

// The debugging text of an open value: texts unquoted, maps as {k: v},
// lists as [a, b], doubles as formatDouble writes them.
std::string jsonText(const Json& value);
void appendJsonText(std::string& out, const Json& value);

// A JSON number as a Number; nothing else is a number.
bool jsonNumber(const Json& value, Number& out);

}  // namespace zorvik
