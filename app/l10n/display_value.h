// DisplayValue: an argument of a message that is shown by its text form.
//
// Some messages take "any value" (a stored setting, a name that may not be
// text); the value is turned into text when the argument is made, so the
// catalogue itself stays free of templates.
//
//   l10n.invalidProxy(42);            // "42 is an invalid proxy"
//   l10n.mixedPortReset("abc", 7890);
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace zorvik {

class DisplayValue {
 public:
  DisplayValue(std::string_view text) : text_(text) {}
  DisplayValue(const char* text) : text_(text ? text : "") {}
  DisplayValue(const std::string& text) : text_(text) {}
  DisplayValue(bool value) : text_(value ? "true" : "false") {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  DisplayValue(T value) : text_(std::to_string(value)) {}
  DisplayValue(double value);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace zorvik
