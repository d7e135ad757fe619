// Styled text as a tree of spans; children inherit their parent's style.
//
//   TextSpan s("Total: ", bold, {TextSpan("42")});
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/engine/paragraph.h"

namespace ui {

using engine::TextStyle;

struct TextSpan {
  std::string text;
  std::optional<TextStyle> style;
  std::vector<TextSpan> children;

  TextSpan() = default;
  explicit TextSpan(std::string text, std::optional<TextStyle> style = std::nullopt,
                    std::vector<TextSpan> children = {})
      : text(std::move(text)), style(std::move(style)), children(std::move(children)) {}
  std::string toPlainText() const;
  void build(engine::ParagraphBuilder& builder) const;
  bool operator==(const TextSpan&) const = default;
};

enum class TextOverflow { clip, fade, ellipsis, visible };

}  // namespace ui
