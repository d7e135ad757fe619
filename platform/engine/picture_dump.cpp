// The text receiver: one line per operation, for structural tests.
#include <cstdio>
#include <sstream>

#include "platform/engine/paragraph.h"
#include "platform/engine/picture.h"

namespace engine {

namespace {

// Six significant digits with trailing zeros dropped, so 0.5 prints as 0.5 and 1e7 as 1e+07; this
// keeps dumps steady against tiny floating-point differences.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}
std::string str(Offset o) { return "(" + num(o.dx) + ", " + num(o.dy) + ")"; }
std::string str(const Rect& r) {
  return "[" + num(r.left) + ", " + num(r.top) + ", " + num(r.right) + ", " + num(r.bottom) + "]";
}
std::string str(const RRect& r) {
  // Prints only the x radius of each corner, in tl/tr/br/bl order.
  return str(r.rect) + " r" + num(r.tl.x) + "/" + num(r.tr.x) + "/" + num(r.br.x) + "/" + num(r.bl.x);
}
std::string str(Color c) {
  char buf[16];
  // Eight hex digits of the colour's packed value, zero-padded.
  std::snprintf(buf, sizeof buf, "#%08x", c.value);
  return buf;
}
// Lists only the properties that differ from their defaults, so a plain fill prints as just its
// colour.
std::string str(const Paint& p) {
  std::string s = str(p.color);
  if (p.style == PaintingStyle::stroke) s += " stroke " + num(p.strokeWidth);
  if (p.blendMode != BlendMode::srcOver) s += " blend " + std::to_string(int(p.blendMode));
  if (p.shader) s += " shader " + std::to_string(int(p.shader->kind));
  if (p.maskFilter) s += " blur " + num(p.maskFilter->sigma);
  if (p.colorFilter) s += " colorFilter";
  if (p.imageFilter) s += " imageFilter";
  if (!p.isAntiAlias) s += " aliased";
  return s;
}
// Summarises a path by verb count, point bounds and an even-odd marker, rather than listing its
// points.
std::string str(const Path& p) {
  auto b = p.getBounds();
  return "path " + std::to_string(p.verbs().size()) + " verbs " + str(b) +
         (p.fillType == PathFillType::evenOdd ? " evenOdd" : "");
}

class Dumper final : public CanvasReceiver {
 public:
  Dumper(std::ostringstream& out, int indent) : out_(out), indent_(indent) {}
  // Two spaces per nesting level; an empty argument string leaves no trailing space.
  void line(const char* name, const std::string& args) {
    out_ << std::string(indent_ * 2, ' ') << name;
    if (!args.empty()) out_ << " " << args;
    out_ << "\n";
  }
  void onSave(const SaveOp&) override { line("Save", ""); }
  void onSaveLayer(const SaveLayerOp& op) override {
    line("SaveLayer", (op.bounds ? str(*op.bounds) + " " : std::string()) + str(op.paint) +
                          (op.backdrop ? " backdrop" : ""));
  }
  void onRestore(const RestoreOp&) override { line("Restore", ""); }
  void onTranslate(const TranslateOp& op) override { line("Translate", str(Offset(op.dx, op.dy))); }
  void onScale(const ScaleOp& op) override { line("Scale", str(Offset(op.sx, op.sy))); }
  void onRotate(const RotateOp& op) override { line("Rotate", num(op.radians)); }
  // Prints the six terms returned by Matrix4::affine, in order.
  void onTransform(const TransformOp& op) override {
    auto a = op.matrix.affine();
    line("Transform", num(a[0]) + " " + num(a[1]) + " " + num(a[2]) + " " + num(a[3]) + " " + num(a[4]) + " " +
                          num(a[5]));
  }
  void onClipRect(const ClipRectOp& op) override {
    line("ClipRect", str(op.rect) + (op.op == ClipOp::difference ? " difference" : "") + (op.antiAlias ? " aa" : ""));
  }
  void onClipRRect(const ClipRRectOp& op) override { line("ClipRRect", str(op.rrect) + (op.antiAlias ? " aa" : "")); }
  void onClipPath(const ClipPathOp& op) override { line("ClipPath", str(op.path) + (op.antiAlias ? " aa" : "")); }
  void onDrawPaint(const DrawPaintOp& op) override { line("DrawPaint", str(op.paint)); }
  void onDrawColor(const DrawColorOp& op) override {
    line("DrawColor", str(op.color) + " blend " + std::to_string(int(op.mode)));
  }
  void onDrawLine(const DrawLineOp& op) override { line("DrawLine", str(op.p1) + " " + str(op.p2) + " " + str(op.paint)); }
  void onDrawRect(const DrawRectOp& op) override { line("DrawRect", str(op.rect) + " " + str(op.paint)); }
  void onDrawRRect(const DrawRRectOp& op) override { line("DrawRRect", str(op.rrect) + " " + str(op.paint)); }
  void onDrawDRRect(const DrawDRRectOp& op) override {
    line("DrawDRRect", str(op.outer) + " " + str(op.inner) + " " + str(op.paint));
  }
  void onDrawOval(const DrawOvalOp& op) override { line("DrawOval", str(op.rect) + " " + str(op.paint)); }
  void onDrawCircle(const DrawCircleOp& op) override {
    line("DrawCircle", str(op.center) + " " + num(op.radius) + " " + str(op.paint));
  }
  void onDrawArc(const DrawArcOp& op) override {
    line("DrawArc", str(op.rect) + " " + num(op.startAngle) + " " + num(op.sweepAngle) +
                        (op.useCenter ? " center " : " ") + str(op.paint));
  }
  void onDrawPath(const DrawPathOp& op) override { line("DrawPath", str(op.path) + " " + str(op.paint)); }
  void onDrawImage(const DrawImageOp& op) override {
    line("DrawImage", std::to_string(op.image.width()) + "x" + std::to_string(op.image.height()) + " " + str(op.offset));
  }
  void onDrawImageRect(const DrawImageRectOp& op) override { line("DrawImageRect", str(op.src) + " " + str(op.dst)); }
  // Code units at or above 0x80 print as '?' so the output stays ASCII; a surrogate pair therefore
  // gives two.
  void onDrawParagraph(const DrawParagraphOp& op) override {
    std::string text;
    for (char16_t c : op.paragraph->text()) text += c < 0x80 ? char(c) : '?';
    line("DrawParagraph", "\"" + text + "\" " + str(op.offset));
  }
  void onDrawShadow(const DrawShadowOp& op) override {
    line("DrawShadow", str(op.path) + " " + str(op.color) + " " + num(op.elevation));
  }
  // A nested picture is dumped inline under its own line, one level deeper, by a fresh Dumper
  // writing to the same stream.
  void onDrawPicture(const DrawPictureOp& op) override {
    line("DrawPicture", "");
    Dumper inner(out_, indent_ + 1);
    op.picture->replay(inner);
  }

 private:
  std::ostringstream& out_;
  int indent_;
};

}  // namespace

// Replays into a Dumper at indent zero and returns the collected text.
std::string Picture::dump() const {
  std::ostringstream out;
  Dumper d(out, 0);
  replay(d);
  return out.str();
}

}  // namespace engine
