// Plain geometry values shared by the engine and the toolkit: offsets, sizes,
// rectangles, rounded rectangles, colours and 4x4 transforms. All are small
// immutable-by-convention values; copy them freely on any thread.
//
//   Rect r = Rect::fromLTWH(0, 0, 100, 40).shift(Offset(8, 8));
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace engine {

// Used both for points and for displacements.
struct Offset {
  double dx = 0, dy = 0;
  constexpr Offset() = default;
  constexpr Offset(double x, double y) : dx(x), dy(y) {}
  constexpr Offset operator+(Offset o) const { return {dx + o.dx, dy + o.dy}; }
  constexpr Offset operator-(Offset o) const { return {dx - o.dx, dy - o.dy}; }
  constexpr Offset operator-() const { return {-dx, -dy}; }
  constexpr Offset operator*(double s) const { return {dx * s, dy * s}; }
  // Euclidean length, e.g. (3,4) gives 5.
  double distance() const;
  bool operator==(const Offset&) const = default;
  static constexpr Offset zero() { return {}; }
};

struct Size {
  double width = 0, height = 0;
  constexpr Size() = default;
  constexpr Size(double w, double h) : width(w), height(h) {}
  // A zero or negative side makes the size empty.
  bool isEmpty() const { return width <= 0 || height <= 0; }
  // Half-open: a point with dx == width or dy == height is outside.
  bool contains(Offset p) const { return p.dx >= 0 && p.dy >= 0 && p.dx < width && p.dy < height; }
  bool operator==(const Size&) const = default;
  static constexpr Size zero() { return {}; }
};

// Stores edges rather than origin and size; width and height are derived and go negative when
// right < left.
struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  constexpr Rect() = default;
  constexpr Rect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
  // E.g. fromLTWH(10,20,30,40) gives right 40 and bottom 60.
  static constexpr Rect fromLTWH(double l, double t, double w, double h) { return {l, t, l + w, t + h}; }
  static constexpr Rect fromOffsetSize(Offset o, Size s) { return fromLTWH(o.dx, o.dy, s.width, s.height); }
  static Rect fromCenter(Offset c, double w, double h) { return {c.dx - w / 2, c.dy - h / 2, c.dx + w / 2, c.dy + h / 2}; }
  static Rect fromCircle(Offset c, double r) { return {c.dx - r, c.dy - r, c.dx + r, c.dy + r}; }
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  Size size() const { return {width(), height()}; }
  Offset topLeft() const { return {left, top}; }
  Offset center() const { return {(left + right) / 2, (top + bottom) / 2}; }
  bool isEmpty() const { return right <= left || bottom <= top; }
  // Half-open: left and top edges are inside, right and bottom are not, so two rects sharing an
  // edge never both contain a point.
  bool contains(Offset p) const { return p.dx >= left && p.dx < right && p.dy >= top && p.dy < bottom; }
  Rect shift(Offset o) const { return {left + o.dx, top + o.dy, right + o.dx, bottom + o.dy}; }
  Rect inflate(double d) const { return {left - d, top - d, right + d, bottom + d}; }
  Rect deflate(double d) const { return inflate(-d); }
  Rect intersect(const Rect& o) const;
  Rect expandToInclude(const Rect& o) const;
  // Strict comparisons, so rects that only touch along an edge do not overlap.
  bool overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  bool operator==(const Rect&) const = default;
};

struct Radius {
  double x = 0, y = 0;
  constexpr Radius() = default;
  constexpr Radius(double rx, double ry) : x(rx), y(ry) {}
  static constexpr Radius circular(double r) { return {r, r}; }
  bool operator==(const Radius&) const = default;
};

// A rectangle with four elliptical corners; also the shape of a rounded
// superellipse, which only differs in how the corners are drawn.
struct RRect {
  Rect rect;
  // Order is top-left, top-right, bottom-right, bottom-left; the brace initialisers in the methods
  // follow it.
  Radius tl, tr, br, bl;
  static RRect fromRectAndRadius(const Rect& r, Radius rad) { return {r, rad, rad, rad, rad}; }
  static RRect fromRectXY(const Rect& r, double rx, double ry) { return fromRectAndRadius(r, {rx, ry}); }
  // True only when all four radii are exactly zero.
  bool isRect() const { return tl == Radius() && tr == Radius() && br == Radius() && bl == Radius(); }
  RRect shift(Offset o) const { return {rect.shift(o), tl, tr, br, bl}; }
  RRect inflate(double d) const;
  // Corner radii scaled down so that neighbouring corners never overlap.
  RRect scaledRadii() const;
  bool contains(Offset p) const;
  bool operator==(const RRect&) const = default;
};

// 32-bit ARGB colour, not premultiplied.
struct Color {
  // Alpha in the top byte, then red, green and blue.
  std::uint32_t value = 0;
  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t argb) : value(argb) {}
  // Each component is masked to its low 8 bits, so out-of-range values wrap rather than clamp;
  // e.g. 256 becomes 0.
  static constexpr Color fromARGB(int a, int r, int g, int b) {
    return Color((std::uint32_t(a & 0xff) << 24) | (std::uint32_t(r & 0xff) << 16) | (std::uint32_t(g & 0xff) << 8) |
                 std::uint32_t(b & 0xff));
  }
  static Color fromRGBO(int r, int g, int b, double opacity);
  constexpr int alpha() const { return int(value >> 24); }
  constexpr int red() const { return int((value >> 16) & 0xff); }
  constexpr int green() const { return int((value >> 8) & 0xff); }
  constexpr int blue() const { return int(value & 0xff); }
  double opacity() const { return alpha() / 255.0; }
  Color withAlpha(int a) const { return fromARGB(a, red(), green(), blue()); }
  Color withOpacity(double o) const;
  static Color lerp(Color a, Color b, double t);
  bool operator==(const Color&) const = default;
};

// Column-major 4x4 matrix, as used by transform layers and hit testing.
class Matrix4 {
 public:
  Matrix4();  // identity
  static Matrix4 identity() { return {}; }
  static Matrix4 translation(double x, double y, double z = 0);
  static Matrix4 scaling(double sx, double sy, double sz = 1);
  static Matrix4 rotationZ(double radians);
  static Matrix4 fromAffine(double a, double b, double c, double d, double tx, double ty);

  // Element (row, col) sits at col*4+row, so the x translation at (0,3) is m_[12].
  double operator()(int row, int col) const { return m_[col * 4 + row]; }
  double& at(int row, int col) { return m_[col * 4 + row]; }
  Matrix4 operator*(const Matrix4& o) const;
  bool operator==(const Matrix4&) const = default;

  Offset transformPoint(Offset p) const;
  Rect transformRect(const Rect& r) const;  // bounds of the transformed corners
  std::optional<Matrix4> inverted() const;
  // Exact comparison with the identity, with no tolerance.
  bool isIdentity() const { return *this == Matrix4(); }
  // The 2D affine part (a, b, c, d, tx, ty) as a rasteriser takes it.
  std::array<double, 6> affine() const;
  // Post-multiplies, so the translation happens in the matrix's local coordinates before the
  // existing transform.
  void translate(double x, double y) { *this = *this * translation(x, y); }

 private:
  // Zero-initialised; the constructor then sets the diagonal to 1.
  std::array<double, 16> m_{};
};

}  // namespace engine
