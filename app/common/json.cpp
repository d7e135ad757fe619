/*
 * Implements content equality, hashing and debugging text for Json values. Each of them routes
 * numbers through jsonNumber, so signed, unsigned and float values compare, hash and print as one
 * Number. jsonEquals and jsonHash must agree: maps compare and hash independently of key order,
 * while lists keep their order.
 */
#include "app/common/json.h"

#include <functional>
#include <limits>

namespace zorvik {

namespace {

// Folds one hash into a running seed; the result depends on order, which is why lists use it
// directly.
std::size_t mix(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

bool jsonNumber(const Json& value, Number& out) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      out = Number(value.get<std::int64_t>());
      return true;
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      // Values above the int64 maximum become doubles, so 2^63 = 9223372036854775808 compares as
      // the double 9.223372036854775808e18.
      out = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                ? Number(static_cast<std::int64_t>(u))
                : Number(static_cast<double>(u));
      return true;
    }
    case Json::value_t::number_float:
      out = Number(value.get<double>());
      return true;
    default:
      return false;
  }
}

bool jsonEquals(const Json& a, const Json& b) {
  if (&a == &b) return true;
  Number na, nb;
  // Numbers are tested before the type check, because an integer and a float have different types
  // but may be equal.
  if (jsonNumber(a, na)) return jsonNumber(b, nb) && na == nb;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!jsonEquals(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      // Sizes are equal and keys are unique, so finding every key of a in b with an equal value
      // proves the maps equal.
      if (a.size() != b.size()) return false;
      // Same order is the common case; look keys up only past the first
      // position where the orders part.
      auto ia = a.begin();
      auto ib = b.begin();
      for (; ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key()) break;
        if (!jsonEquals(ia.value(), ib.value())) return false;
      }
      for (; ia != a.end(); ++ia) {
        auto found = b.find(ia.key());
        if (found == b.end() || !jsonEquals(ia.value(), *found)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

std::size_t jsonHash(const Json& value) {
  Number n;
  if (jsonNumber(value, n)) return n.hash();
  switch (value.type()) {
    case Json::value_t::null:
      return 0x6e756c6c;
    case Json::value_t::boolean:
      return value.get<bool>() ? 1231 : 1237;
    case Json::value_t::string:
      return std::hash<std::string>{}(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      std::size_t seed = 0x4c697374;
      for (const auto& item : value) seed = mix(seed, jsonHash(item));
      return seed;
    }
    case Json::value_t::object: {
      std::size_t sum = 0x4d6170;
      for (auto it = value.begin(); it != value.end(); ++it) {
        // Each pair is mixed on its own and the results summed, so key order cannot change the
        // hash, matching jsonEquals.
        sum += mix(std::hash<std::string>{}(it.key()), jsonHash(it.value()));
      }
      return sum;
    }
    default:
      // Any remaining value type is hashed by its dumped text.
      return std::hash<std::string>{}(value.dump());
  }
}

void appendJsonText(std::string& out, const Json& value) {
  Number n;
  if (jsonNumber(value, n)) {
    out += n.toString();
    return;
  }
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::string:
      // Appended unquoted and without escaping, as debugging text.
      out += value.get_ref<const std::string&>();
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        appendJsonText(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        out += it.key();
        out += ": ";
        appendJsonText(out, it.value());
      }
      out += '}';
      return;
    }
    default:
      out += value.dump();
  }
}

std::string jsonText(const Json& value) {
  std::string out;
  appendJsonText(out, value);
  return out;
}

}  // namespace zorvik
