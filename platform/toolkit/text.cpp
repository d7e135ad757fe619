/*
 * Implements the text components. DefaultTextStyle supplies an inherited style and layout
 * defaults. Text resolves its own optional settings against them in build, and RichText carries
 * the resolved values into a RenderParagraph. Text builds a fresh RichText each time, so a change
 * in the nearest DefaultTextStyle reaches the paragraph through the dependency that of()
 * registers.
 */
#include "platform/toolkit/text.h"

#include "platform/toolkit/basic.h"

namespace ui {

bool DefaultTextStyle::updateShouldNotify(const InheritedComponent& o) const {
  const auto& old = static_cast<const DefaultTextStyle&>(o);
  // Dependents rebuild when any of the five fields differ; style is compared with == only, hence
  // the negation.
  return !(old.style == style) || old.textAlign != textAlign || old.softWrap != softWrap || old.overflow != overflow ||
         old.maxLines != maxLines;
}

const DefaultTextStyle& DefaultTextStyle::of(BuildContext& context) {
  // Built once on first use and kept for the program's life, so the returned reference stays valid
  // when no ancestor scope exists.
  static const auto fallback = [] {
    TextStyle s;
    s.fontSize = 14;
    s.color = Color(0xff000000);
    return make<DefaultTextStyle>(s, nullptr);
  }();
  auto* d = context.dependOnInheritedComponentOfExactType<DefaultTextStyle>();
  return d ? *d : *fallback;
}

ComponentPtr DefaultTextStyle::merge(BuildContext& context, TextStyle style, ComponentPtr child) {
  const DefaultTextStyle& parent = of(context);
  // Only style is merged; textAlign, softWrap, overflow and maxLines are copied from the parent
  // unchanged, so a nested merge keeps the enclosing maxLines.
  auto d = std::make_shared<DefaultTextStyle>(parent.style.merge(style), std::move(child));
  d->textAlign = parent.textAlign;
  d->softWrap = parent.softWrap;
  d->overflow = parent.overflow;
  d->maxLines = parent.maxLines;
  return d;
}

std::unique_ptr<RenderObject> RichText::createRenderObject(BuildContext& context) const {
  // The constructor takes only text, alignment and direction; updateRenderObject then applies the
  // rest, so creation and update leave the box in the same state.
  auto r = std::make_unique<RenderParagraph>(text, textAlign, textDirection.value_or(Directionality::of(context)));
  updateRenderObject(context, *r);
  return r;
}

void RichText::updateRenderObject(BuildContext& context, RenderObject& ro) const {
  auto& r = static_cast<RenderParagraph&>(ro);
  r.setText(text);
  r.setTextAlign(textAlign);
  // An unset direction takes the ambient Directionality read from context.
  r.setTextDirection(textDirection.value_or(Directionality::of(context)));
  r.setSoftWrap(softWrap);
  r.setOverflow(overflow);
  r.setMaxLines(maxLines);
  r.setTextScaler(textScaler);
}

std::shared_ptr<Text> Text::rich(TextSpan span, std::optional<TextStyle> style) {
  // Data stays empty; build sees span set and ignores data.
  auto t = std::make_shared<Text>(std::string(), std::move(style));
  t->span = std::move(span);
  return t;
}

ComponentPtr Text::build(BuildContext& context) const {
  const DefaultTextStyle& d = DefaultTextStyle::of(context);
  TextStyle effective = style ? d.style.merge(*style) : d.style;
  // With a span, the root holds no text, only the effective style, and the span becomes its only
  // child, so it inherits that style where it sets none.
  TextSpan root(span ? std::string() : data, effective);
  if (span) root.children.push_back(*span);
  auto r = std::make_shared<RichText>(std::move(root));
  // Own setting first, then the default's, then start; with neither set, the result is
  // TextAlign::start.
  r->textAlign = textAlign.value_or(d.textAlign.value_or(engine::TextAlign::start));
  r->textDirection = textDirection;
  r->softWrap = softWrap.value_or(d.softWrap);
  r->overflow = overflow.value_or(d.overflow);
  // An unset maxLines takes the default's, which may itself be unset.
  r->maxLines = maxLines ? maxLines : d.maxLines;
  // Left unset, the RichText keeps its default-constructed scaler; DefaultTextStyle carries no
  // scaler to fall back on.
  if (textScaler) r->textScaler = *textScaler;
  return r;
}

}  // namespace ui
