/*
 * Writes a double's shortest round-trip text with std::to_chars.
 */
#include "app/l10n/display_value.h"

#include <charconv>

namespace zorvik {

DisplayValue::DisplayValue(double value) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  // result.ptr marks the end; no terminator is written.
  text_.assign(buf, result.ptr);
}

}  // namespace zorvik
