/*
 * Lower-cases query and item texts the same way and splits the query on ASCII whitespace into
 * terms. An item matches when every term is a substring of its joined, lowered texts.
 */
#include "app/common/search.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zorvik {

std::string lowerText(std::string_view text) {
  bool ascii = true;
  // Pure ASCII skips ICU, and only A to Z are shifted; any byte of 0x80 or above sends the whole
  // text through ICU.
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    out.assign(text);
    for (auto& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

SearchQuery::SearchQuery(std::string_view text) {
  std::vector<std::string> terms;
  std::string lowered = lowerText(text);
  std::string term;
  for (char c : lowered) {
    // Only these six ASCII whitespace bytes separate terms; other Unicode spaces stay inside a
    // term.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!term.empty()) terms.push_back(std::move(term));
      term.clear();
    } else {
      term += c;
    }
  }
  if (!term.empty()) terms.push_back(std::move(term));
  terms_ = List<std::string>(std::move(terms));
}

std::string SearchQuery::textOf(const std::vector<std::optional<std::string>>& texts) {
  std::string joined;
  bool first = true;
  for (const auto& text : texts) {
    if (!text) continue;
    // Terms never contain a line feed, so joining with one keeps a term from matching across two
    // texts.
    if (!first) joined += '\n';
    first = false;
    joined += *text;
  }
  return lowerText(joined);
}

bool SearchQuery::matchesText(std::string_view lowered) const {
  for (const auto& term : terms_) {
    if (lowered.find(term) == std::string_view::npos) return false;
  }
  return true;
}

bool SearchQuery::matches(const std::vector<std::optional<std::string>>& texts) const {
  // An empty query matches everything without building the joined text.
  return terms_.empty() || matchesText(textOf(texts));
}

}  // namespace zorvik
