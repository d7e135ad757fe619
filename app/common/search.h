// Free-text search of the searchable lists: every term of the query must
// occur, case-insensitively, in an item's texts. Plain value; any thread.
//
//   SearchQuery query("Foo  bar");
//   query.matches({"xbarx", "FOO"}) == true
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/record.h"

namespace zorvik {

class SearchQuery {
 public:
  explicit SearchQuery(std::string_view text);

  const List<std::string>& terms() const { return terms_; }
  bool empty() const { return terms_.empty(); }

  // The present texts joined with a line feed, lower-cased.
  static std::string textOf(const std::vector<std::optional<std::string>>& texts);
  bool matchesText(std::string_view lowered) const;
  bool matches(const std::vector<std::optional<std::string>>& texts) const;

 private:
  List<std::string> terms_;
};

// Unicode lower case (root locale).
std::string lowerText(std::string_view text);

}  // namespace zorvik
