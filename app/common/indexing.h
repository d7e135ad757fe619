// Order keys for user-ordered lists: texts whose plain character order is
// the list order, so moving or inserting a row rewrites only that row's key.
// A new key lies strictly between its neighbours. Stateless; any thread.
//
//   indexing().generateKeyBetween(std::nullopt, std::nullopt) == "a0"
//   indexing().generateKeyBetween("a0", "a1") == "a0V"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

class Indexing {
 public:
  // Throws std::invalid_argument for invalid keys or a lower key that is
  // not below the upper one.
  std::string generateKeyBetween(std::optional<std::string_view> lower,
                                 std::optional<std::string_view> upper) const;
  std::vector<std::string> generateNKeysBetween(std::optional<std::string_view> lower,
                                                std::optional<std::string_view> upper, int count) const;
  std::vector<std::string> generateNKeys(int count) const {
    return generateNKeysBetween(std::nullopt, std::nullopt, count);
  }
};

const Indexing& indexing();

}  // namespace zorvik
