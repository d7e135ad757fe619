/*
 * Turns styled UTF-8 spans into a Pango layout and answers size, metric and hit-test queries in
 * UTF-16 offsets. ParagraphBuilder keeps a style stack, appends sanitised text while recording the
 * starting byte of every UTF-16 unit, and stores one span per addText. build() converts the spans
 * into Pango attributes on a layout made from a per-thread context, then hands the data to a
 * Paragraph. Paragraph::layout sets the visible line count that the metric, box and position
 * queries walk, and these map Pango byte offsets back to units through the shared byte table.
 */
#include "platform/engine/paragraph.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/engine/internal/paragraph_data.h"

namespace engine {

const char* defaultFontFamily() { return "DejaVu Sans"; }

// Every optional field left unset here takes the parent's value; fields set here win even if the
// parent also sets them.
TextStyle TextStyle::inheritFrom(const TextStyle& p) const {
  TextStyle s = *this;
#define INHERIT(f) \
  if (!s.f) s.f = p.f;
  INHERIT(color) INHERIT(backgroundColor) INHERIT(fontFamily) INHERIT(fontFamilyFallback) INHERIT(fontSize)
  INHERIT(fontWeight) INHERIT(fontStyle) INHERIT(letterSpacing) INHERIT(wordSpacing) INHERIT(height)
  INHERIT(leadingDistribution) INHERIT(decoration) INHERIT(decorationColor) INHERIT(decorationStyle)
  INHERIT(decorationThickness) INHERIT(fontFeatures)
#undef INHERIT
  return s;
}

namespace internal {

ParagraphData::~ParagraphData() {
  if (layout) g_object_unref(layout);
}

int ParagraphData::unitOfByte(int byte) const {
  // Returns the first unit whose starting byte is at or after the given byte. With "aé" the table
  // is [0, 1, 3] after build, so byte 3 maps to unit 2, the end.
  auto it = std::lower_bound(byteOfUnit.begin(), byteOfUnit.end(), byte);
  return int(it - byteOfUnit.begin());
}

}  // namespace internal

namespace {

// One context per thread: Pango objects are not thread-safe. Hinting is off
// so that metrics do not depend on the device transform.
PangoContext* newContext(PangoFontMap* map) {
  // The caller owns the returned context.
  PangoContext* ctx = pango_font_map_create_context(map);
  cairo_font_options_t* o = cairo_font_options_create();
      cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
      pango_cairo_context_set_font_options(ctx, o);
      cairo_font_options_destroy(o);
      pango_cairo_context_set_resolution(ctx, 72);  // one point per pixel: font sizes are in logical pixels
  // Glyph positions stay fractional, so widths are not rounded to whole pixels.
  pango_context_set_round_glyph_positions(ctx, FALSE);
  return ctx;
}

struct ThreadText {
  // Members initialise in declaration order, so the font map exists before the context built from
  // it; the destructor releases them in reverse.
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* ctx = newContext(map);
  ~ThreadText() {
    g_object_unref(ctx);
    g_object_unref(map);
  }
};

ThreadText& threadText() {
  // Created on a thread's first call and destroyed when that thread exits.
  thread_local ThreadText text;
  return text;
}

void appendUtf16(internal::ParagraphData& d, std::string_view utf8) {
  std::size_t base = d.utf8.size();
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = utf8[i];
    // The lead byte sets the sequence length; bytes that start no valid sequence count as length
    // 1.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the input is treated as a single byte.
    if (i + len > utf8.size()) len = 1;
    // The lead byte keeps 7 - len payload bits: the mask is 0x1f for two bytes, 0x0f for three and
    // 0x07 for four.
    char32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3f);
    // A lone non-ASCII byte becomes the replacement code point, so it still yields exactly one
    // unit.
    if (len == 1 && c >= 0x80) cp = 0xfffd;
    d.byteOfUnit.push_back(int(base + i));
    // Code points above the basic plane become a surrogate pair, and both units record the same
    // starting byte. For example, U+1F600 gives 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      d.utf16.push_back(char16_t(0xd800 + (cp >> 10)));
      d.utf16.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
      d.byteOfUnit.push_back(int(base + i));
    } else {
      d.utf16.push_back(char16_t(cp));
    }
    i += len;
  }
  d.utf8.append(utf8);
}

std::string sanitizeUtf8(std::string_view s) {
  // Pango refuses invalid text; replace bad bytes rather than drop the paragraph.
  std::string out;
  const char* end = nullptr;
  std::string_view rest = s;
  while (!rest.empty()) {
    // On failure, end points at the first invalid byte; the valid prefix is kept, the replacement
    // sequence is appended, and scanning resumes one byte later.
    if (g_utf8_validate(rest.data(), gssize(rest.size()), &end)) {
      out.append(rest);
      break;
    }
    out.append(rest.data(), end - rest.data());
    out.append("\xEF\xBF\xBD");
    rest.remove_prefix(end - rest.data() + 1);
  }
  return out;
}

// Scales 0..255 to Pango's 16-bit channels, so 255 becomes 65535.
guint16 c16(int v) { return guint16(v * 257); }

bool looksMonospace(const std::string& family) {
  for (const char* m : {"Mono", "mono", "Consolas", "Courier", "Menlo"})
    if (family.find(m) != std::string::npos) return true;
  return false;
}

// The style's family, its fallbacks, then an installed family of the same
// kind: families named for another platform ("Segoe UI", "Consolas") are
// often missing here, and fontconfig's plain default would lose monospace.
std::string familyList(const TextStyle& s) {
  // For example, "Consolas" with no fallbacks gives "Consolas,DejaVu Sans Mono,monospace".
  std::string first = s.fontFamily.value_or(defaultFontFamily());
  std::string family = first;
  if (s.fontFamilyFallback)
    for (const auto& f : *s.fontFamilyFallback) family += "," + f;
  family += looksMonospace(first) ? ",DejaVu Sans Mono,monospace" : ",DejaVu Sans,sans-serif";
  return family;
}

// Every span gets family, size, weight, style and foreground attributes; the others are added only
// when the style sets them. All of them cover the span's byte range.
void addAttrs(PangoAttrList* list, const internal::ParagraphData::Span& span, const TextScaler& scaler) {
  const TextStyle& s = span.style;
  auto put = [&](PangoAttribute* a) {
    a->start_index = guint(span.byteStart);
    a->end_index = guint(span.byteEnd);
    pango_attr_list_insert(list, a);
  };
  put(pango_attr_family_new(familyList(s).c_str()));
  // Sizes default to 14 logical pixels before the scaler is applied.
  double size = scaler.scale(s.fontSize.value_or(14));
  put(pango_attr_size_new_absolute(int(std::lround(size * PANGO_SCALE))));
  put(pango_attr_weight_new(PangoWeight(s.fontWeight.value_or(FontWeight{}).value)));
  put(pango_attr_style_new(s.fontStyle.value_or(FontStyle::normal) == FontStyle::italic ? PANGO_STYLE_ITALIC
                                                                                        : PANGO_STYLE_NORMAL));
  Color color = s.color.value_or(Color(0xff000000));
  put(pango_attr_foreground_new(c16(color.red()), c16(color.green()), c16(color.blue())));
  put(pango_attr_foreground_alpha_new(c16(color.alpha())));
  if (s.backgroundColor) {
    Color b = *s.backgroundColor;
    put(pango_attr_background_new(c16(b.red()), c16(b.green()), c16(b.blue())));
    put(pango_attr_background_alpha_new(c16(b.alpha())));
  }
  if (s.letterSpacing) put(pango_attr_letter_spacing_new(int(std::lround(*s.letterSpacing * PANGO_SCALE))));
  // The height multiplies the font size; Pango splits the extra leading
  // evenly above and below the glyphs.
  if (s.height) put(pango_attr_line_height_new_absolute(int(std::lround(*s.height * size * PANGO_SCALE))));
  if (s.fontFeatures && !s.fontFeatures->empty()) {
    std::string f;
    // Features are joined as "tag value" pairs separated by commas, such as "liga 0,tnum 1".
    for (const auto& ft : *s.fontFeatures) f += (f.empty() ? "" : ",") + ft.tag + " " + std::to_string(ft.value);
    put(pango_attr_font_features_new(f.c_str()));
  }
  if (s.decoration) {
    auto style = s.decorationStyle.value_or(TextDecorationStyle::solid);
    // The wavy style is drawn with Pango's error underline.
    if (s.decoration->underline)
      put(pango_attr_underline_new(style == TextDecorationStyle::double_ ? PANGO_UNDERLINE_DOUBLE
                                   : style == TextDecorationStyle::wavy  ? PANGO_UNDERLINE_ERROR
                                                                         : PANGO_UNDERLINE_SINGLE));
    if (s.decoration->overline) put(pango_attr_overline_new(PANGO_OVERLINE_SINGLE));
    if (s.decoration->lineThrough) put(pango_attr_strikethrough_new(TRUE));
    // A decoration colour is applied only to the decorations that are switched on.
    if (s.decorationColor) {
      Color d = *s.decorationColor;
      if (s.decoration->underline) put(pango_attr_underline_color_new(c16(d.red()), c16(d.green()), c16(d.blue())));
      if (s.decoration->overline) put(pango_attr_overline_color_new(c16(d.red()), c16(d.green()), c16(d.blue())));
      if (s.decoration->lineThrough)
        put(pango_attr_strikethrough_color_new(c16(d.red()), c16(d.green()), c16(d.blue())));
    }
  }
}

// Converts Pango units (PANGO_SCALE per pixel) to logical pixels.
double px(int pangoUnits) { return double(pangoUnits) / PANGO_SCALE; }

}  // namespace

ParagraphBuilder::ParagraphBuilder(ParagraphStyle style) : data_(std::make_unique<internal::ParagraphData>()) {
  data_->style = std::move(style);
  // The paragraph's own text style is the root of the stack, and pop() never removes it.
  stack_.push_back(data_->style.textStyle);
}

ParagraphBuilder::~ParagraphBuilder() = default;

void ParagraphBuilder::pushStyle(const TextStyle& style) { stack_.push_back(style.inheritFrom(stack_.back())); }

void ParagraphBuilder::pop() {
  if (stack_.size() > 1) stack_.pop_back();
}

void ParagraphBuilder::addText(std::string_view utf8) {
  if (!data_) throw std::logic_error("paragraph already built");
  std::string clean = sanitizeUtf8(utf8);
  int start = int(data_->utf8.size());
  appendUtf16(*data_, clean);
  // Each call adds one span with the style on top of the stack, covering the bytes this call
  // appended.
  data_->spans.push_back({start, int(data_->utf8.size()), stack_.back()});
}

std::shared_ptr<Paragraph> ParagraphBuilder::build() {
  if (!data_) throw std::logic_error("paragraph already built");
  auto& d = *data_;
  // A sentinel entry for the end of the text makes byteOfUnit[utf16.size()] valid, so end offsets
  // map to bytes and unitOfByte(end) returns the unit count.
  d.byteOfUnit.push_back(int(d.utf8.size()));
  bool rtl = d.style.textDirection == TextDirection::rtl;
  // The base direction lives on the context: right-to-left paragraphs get
  // their own, the rest share the thread's.
  if (rtl) {
    // pango_layout_new takes its own reference to the context, so this one is released at once.
    PangoContext* own = newContext(threadText().map);
    pango_context_set_base_dir(own, PANGO_DIRECTION_RTL);
    d.layout = pango_layout_new(own);
    g_object_unref(own);
  } else {
    d.layout = pango_layout_new(threadText().ctx);
  }
  pango_layout_set_text(d.layout, d.utf8.data(), int(d.utf8.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  // An empty paragraph gets a zero-length span in the root style, so front() below always exists.
  if (d.spans.empty()) d.spans.push_back({0, 0, d.style.textStyle});
  for (const auto& span : d.spans) addAttrs(attrs, span, d.style.textScaler);
  pango_layout_set_attributes(d.layout, attrs);
  pango_attr_list_unref(attrs);
  // The base font sets the height of empty lines.
  const TextStyle& root = d.spans.front().style;
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, root.fontFamily.value_or(defaultFontFamily()).c_str());
  pango_font_description_set_absolute_size(desc, d.style.textScaler.scale(root.fontSize.value_or(14)) * PANGO_SCALE);
  pango_layout_set_font_description(d.layout, desc);
  pango_font_description_free(desc);
  // Automatic direction detection is off, so the base direction set above holds.
  pango_layout_set_auto_dir(d.layout, FALSE);
  pango_layout_set_wrap(d.layout, PANGO_WRAP_WORD_CHAR);
  // Without automatic direction Pango takes alignments literally.
  PangoAlignment align = rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  switch (d.style.textAlign) {
    case TextAlign::left: align = PANGO_ALIGN_LEFT; break;
    case TextAlign::right: align = PANGO_ALIGN_RIGHT; break;
    case TextAlign::center: align = PANGO_ALIGN_CENTER; break;
    case TextAlign::justify: pango_layout_set_justify(d.layout, TRUE); break;
    case TextAlign::start: break;
    // end is the opposite side of the paragraph's direction.
    case TextAlign::end: align = rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT; break;
  }
  pango_layout_set_alignment(d.layout, align);
  // data_ is now empty, so later addText or build calls throw.
  return std::make_shared<Paragraph>(std::move(data_));
}

Paragraph::Paragraph(std::unique_ptr<internal::ParagraphData> data) : data_(std::move(data)) {}
Paragraph::~Paragraph() = default;

const std::u16string& Paragraph::text() const { return data_->utf16; }
int Paragraph::numberOfLines() const { return data_->visibleLines; }

double Paragraph::maxIntrinsicWidth() const {
  // A negative value means not yet measured; the result is cached in a mutable member.
  if (maxIntrinsicWidth_ < 0) {
    // A copy is measured so the live layout's width, ellipsis and height settings stay untouched.
    PangoLayout* l = pango_layout_copy(data_->layout);
    pango_layout_set_width(l, -1);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(l, -1);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    maxIntrinsicWidth_ = px(logical.width);
    g_object_unref(l);
  }
  return maxIntrinsicWidth_;
}

double Paragraph::minIntrinsicWidth() const {
  if (minIntrinsicWidth_ < 0) {
    // Wrapped at every opportunity, the widest line is the longest word.
    PangoLayout* l = pango_layout_copy(data_->layout);
    // A one-unit width forces a break at every opportunity, and word-only wrapping keeps each word
    // whole.
    pango_layout_set_width(l, 1);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(l, -1);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    // Capped so the minimum never exceeds the maximum intrinsic width.
    minIntrinsicWidth_ = std::min(px(logical.width), maxIntrinsicWidth());
    g_object_unref(l);
  }
  return minIntrinsicWidth_;
}

void Paragraph::layout(double width) {
  auto& d = *data_;
  PangoLayout* l = d.layout;
  // Any ellipsis and line limit from an earlier layout are cleared before the lines are counted.
  pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_height(l, -1);
  if (maxIntrinsicWidth_ < 0) {
    // Measured on the layout itself: often the unwrapped layout is the one kept.
    pango_layout_set_width(l, -1);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    maxIntrinsicWidth_ = px(logical.width);
  }
  // Wrapping needs both softWrap and a finite width; an infinite width lays out unwrapped.
  bool wrap = d.style.softWrap && std::isfinite(width);
  // Text that fits on its lines and starts at the left needs no width: the
  // unwrapped layout is the same and Pango skips the line breaking.
  PangoAlignment align = pango_layout_get_alignment(l);
  bool leftAligned = align == PANGO_ALIGN_LEFT && !pango_layout_get_justify(l);
  bool fits = wrap && maxIntrinsicWidth() <= width;
  // For example, width 200.4 gives floor(200.4 * 1024) = 205209 Pango units, and the result is at
  // least 1.
  pango_layout_set_width(l, wrap && !(fits && leftAligned) ? std::max(1, int(std::floor(width * PANGO_SCALE))) : -1);
  int lines = pango_layout_get_line_count(l);
  // A maxLines of 0 or unset means no limit.
  int maxLines = d.style.maxLines.value_or(0);
  didExceedMaxLines_ = false;
  d.visibleLines = lines;
  if (maxLines > 0 && lines > maxLines) {
    didExceedMaxLines_ = true;
    d.visibleLines = maxLines;
  }
  bool ellipsize = d.style.ellipsis.has_value();
  // Ellipsis applies when the line limit is exceeded, or when unwrapped text is wider than a
  // finite width.
  if (ellipsize && (didExceedMaxLines_ || (!d.style.softWrap && std::isfinite(width) && maxIntrinsicWidth() > width))) {
    // Unwrapped text gets a width here so Pango has an edge to ellipsize against.
    if (!wrap) pango_layout_set_width(l, std::max(1, int(std::floor(width * PANGO_SCALE))));
    // A negative height tells Pango how many lines to keep.
    if (didExceedMaxLines_) pango_layout_set_height(l, -maxLines);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    d.visibleLines = std::min(pango_layout_get_line_count(l), maxLines > 0 ? maxLines : 1);
    // Without soft wrap, a width overflow is also reported as exceeding max lines.
    if (!d.style.softWrap) didExceedMaxLines_ = true;
  }

  // An infinite width reports the unwrapped text's width instead.
  width_ = std::isfinite(width) ? width : maxIntrinsicWidth();
  longestLine_ = 0;
  height_ = 0;
  PangoLayoutIter* it = pango_layout_get_iter(l);
  int index = 0;
  do {
    // Only visible lines count: height_ ends at the bottom of the last visible line, and the
    // baselines come from the first.
    if (index >= d.visibleLines) break;
    PangoRectangle lr;
    pango_layout_iter_get_line_extents(it, nullptr, &lr);
    longestLine_ = std::max(longestLine_, px(lr.width));
    int y0, y1;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    height_ = px(y1);
    if (index == 0) {
      alphabeticBaseline_ = px(pango_layout_iter_get_baseline(it));
      // The ideographic baseline is the bottom of the first line.
      ideographicBaseline_ = px(y1);
    }
    ++index;
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
}

std::vector<LineMetrics> Paragraph::computeLineMetrics() const {
  auto& d = *data_;
  std::vector<LineMetrics> out;
  PangoLayoutIter* it = pango_layout_get_iter(d.layout);
  int n = 0;
  do {
    if (n >= d.visibleLines) break;
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    PangoRectangle lr;
    pango_layout_iter_get_line_extents(it, nullptr, &lr);
    int y0, y1;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    LineMetrics m;
    m.lineNumber = n;
    m.baseline = px(pango_layout_iter_get_baseline(it));
    // Ascent and descent are the distances from the baseline to the top and bottom of the line's y
    // range.
    m.ascent = m.baseline - px(y0);
    m.descent = px(y1) - m.baseline;
    m.unscaledAscent = m.ascent;
    m.height = px(y1 - y0);
    m.width = px(lr.width);
    m.left = px(lr.x);
    m.startIndex = d.unitOfByte(line->start_index);
    m.endIndex = d.unitOfByte(line->start_index + line->length);
    int after = line->start_index + line->length;
    // A line ends with a hard break when it reaches the end of the text or the next byte is a
    // newline or carriage return.
    m.hardBreak = after >= int(d.utf8.size()) || d.utf8[after] == '\n' || d.utf8[after] == '\r';
    out.push_back(m);
    ++n;
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

std::vector<TextBox> Paragraph::getBoxesForRange(int start, int end) const {
  auto& d = *data_;
  std::vector<TextBox> out;
  int units = int(d.utf16.size());
  start = std::clamp(start, 0, units);
  end = std::clamp(end, 0, units);
  if (start >= end) return out;
  // The sentinel entry makes byteOfUnit[end] valid when end equals the unit count.
  int b0 = d.byteOfUnit[start], b1 = d.byteOfUnit[end];
  PangoLayoutIter* it = pango_layout_get_iter(d.layout);
  int n = 0;
  do {
    if (n++ >= d.visibleLines) break;
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    int ls = line->start_index, le = line->start_index + line->length;
    // Lines outside the byte range [b0, b1) are skipped; continue moves to the next line through
    // the loop condition.
    if (le <= b0 || ls >= b1) continue;
    int y0, y1;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    PangoRectangle lr;
    pango_layout_iter_get_line_extents(it, nullptr, &lr);
    int* ranges = nullptr;
    int count = 0;
    // Only the part of the range on this line is measured; bidirectional text can give several x
    // ranges.
    pango_layout_line_get_x_ranges(line, std::max(b0, ls), std::min(b1, le), &ranges, &count);
    for (int i = 0; i < count; ++i) {
      double l = px(ranges[2 * i]), r = px(ranges[2 * i + 1]);
      // x ranges are relative to the layout's left edge, clipped to the line.
      l = std::max(l, px(lr.x));
      r = std::min(r, px(lr.x + lr.width));
      // Empty ranges are dropped, and every box takes the paragraph's direction.
      if (r > l) out.push_back({l, px(y0), r, px(y1), d.style.textDirection});
    }
    g_free(ranges);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

TextPosition Paragraph::getPositionForOffset(Offset o) const {
  auto& d = *data_;
  if (d.utf16.empty()) return {0, TextAffinity::downstream};
  // Points above the first or below the last visible line snap to it.
  auto lines = computeLineMetrics();
  double y = o.dy;
  if (!lines.empty()) {
    double top = lines.front().baseline - lines.front().ascent;
    double bottom = lines.back().baseline + lines.back().descent;
    // nextafter keeps y just inside the last line, so a point on its bottom edge still hits it.
    y = std::clamp(y, top, std::nextafter(bottom, top));
  }
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(d.layout, int(std::lround(o.dx * PANGO_SCALE)), int(std::lround(y * PANGO_SCALE)), &index,
                           &trailing);
  int unit = d.unitOfByte(index);
  // A nonzero trailing means the point lies in the trailing half of a grapheme. For "ab", the
  // right half of "b" gives index 1 and trailing 1, which maps to unit 2, upstream.
  if (trailing > 0) {
    const char* p = d.utf8.data() + index;
    for (int k = 0; k < trailing && p < d.utf8.data() + d.utf8.size(); ++k) p = g_utf8_next_char(p);
    unit = d.unitOfByte(int(p - d.utf8.data()));
    return {unit, TextAffinity::upstream};
  }
  return {unit, TextAffinity::downstream};
}

std::pair<int, int> Paragraph::getWordBoundary(int offset) const {
  auto& d = *data_;
  int units = int(d.utf16.size());
  offset = std::clamp(offset, 0, units);
  int n = 0;
  // There is one attribute per character plus one for the end, so n is chars + 1.
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(d.layout, &n);
  // Log attributes are per character; map through byte offsets.
  int chars = int(g_utf8_strlen(d.utf8.data(), gssize(d.utf8.size())));
  auto charOfUnit = [&](int unit) {
    return int(g_utf8_pointer_to_offset(d.utf8.data(), d.utf8.data() + d.byteOfUnit[unit]));
  };
  auto unitOfChar = [&](int ch) {
    return d.unitOfByte(int(g_utf8_offset_to_pointer(d.utf8.data(), ch) - d.utf8.data()));
  };
  int c = std::min(charOfUnit(offset), chars);
  auto boundary = [&](int i) { return i < n && (attrs[i].is_word_start || attrs[i].is_word_end); };
  int s = c;
  while (s > 0 && !boundary(s)) --s;
  // The forward scan starts one past c, so the range spans at least one character when any remain.
  int e = std::min(c + 1, chars);
  while (e < chars && !boundary(e)) ++e;
  return {unitOfChar(s), unitOfChar(std::min(e, chars))};
}

}  // namespace engine
