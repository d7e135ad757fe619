// Text components. Text takes its defaults from the nearest
// DefaultTextStyle and builds a RichText, which owns the paragraph box.
//
//   make<Text>("Hello", style)
#pragma once

#include <optional>
#include <string>

#include "platform/toolkit/inherited.h"
#include "platform/toolkit/render_object_component.h"
#include "platform/toolkit/render_paragraph.h"
#include "platform/toolkit/text_span.h"

namespace ui {

// Inherited scope of a base text style plus layout defaults; Text reads it through of(), and
// merge() nests a copy with a style merged over it.
class DefaultTextStyle final : public InheritedComponent {
 public:
  DefaultTextStyle(TextStyle style, ComponentPtr child, KeyPtr key = nullptr)
      : InheritedComponent(std::move(child), std::move(key)), style(std::move(style)) {}
  TextStyle style;
  // Unset means Text falls back to TextAlign::start.
  std::optional<engine::TextAlign> textAlign;
  bool softWrap = true;
  TextOverflow overflow = TextOverflow::clip;
  // Unset leaves a Text's maxLines unset too when it sets none itself.
  std::optional<int> maxLines;
  bool updateShouldNotify(const InheritedComponent& old) const override;
  // The nearest scope, or the engine's defaults (14 px, black).
  static const DefaultTextStyle& of(BuildContext& context);
  // This style merged over the enclosing one.
  static ComponentPtr merge(BuildContext& context, TextStyle style, ComponentPtr child);
};

// Leaf component whose fields are already resolved; it creates and updates a RenderParagraph,
// reading only textDirection from context, and only when unset.
class RichText final : public LeafRenderObjectComponent {
 public:
  explicit RichText(TextSpan text, KeyPtr key = nullptr) : LeafRenderObjectComponent(std::move(key)), text(std::move(text)) {}
  TextSpan text;
  engine::TextAlign textAlign = engine::TextAlign::start;
  std::optional<TextDirection> textDirection;
  bool softWrap = true;
  TextOverflow overflow = TextOverflow::clip;
  std::optional<int> maxLines;
  engine::TextScaler textScaler;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
  void updateRenderObject(BuildContext& context, RenderObject& r) const override;
};

// Every field except data is optional; unset ones take the nearest DefaultTextStyle's values when
// build() produces the RichText.
class Text final : public StatelessComponent {
 public:
  explicit Text(std::string data, std::optional<TextStyle> style = std::nullopt, KeyPtr key = nullptr)
      : StatelessComponent(std::move(key)), data(std::move(data)), style(std::move(style)) {}
  // Builds a Text with empty data whose span is rendered under the effective style.
  static std::shared_ptr<Text> rich(TextSpan span, std::optional<TextStyle> style = std::nullopt);
  std::string data;
  // When set, it replaces data both for rendering and for plainText().
  std::optional<TextSpan> span;
  // Merged over the default style rather than replacing it.
  std::optional<TextStyle> style;
  std::optional<engine::TextAlign> textAlign;
  std::optional<TextDirection> textDirection;
  std::optional<bool> softWrap;
  std::optional<TextOverflow> overflow;
  std::optional<int> maxLines;
  // Unlike the other optional fields, it has no fallback in the default style.
  std::optional<engine::TextScaler> textScaler;
  std::string plainText() const { return span ? span->toPlainText() : data; }
  ComponentPtr build(BuildContext& context) const override;
};

}  // namespace ui
