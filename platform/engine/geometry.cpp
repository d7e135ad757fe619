/*
 * Implements the geometry operations that are not inline: rectangle union and intersection,
 * rounded-rectangle inflation, radius scaling and hit testing, colour opacity and interpolation,
 * and the 4x4 matrix builders, product, point and rect transforms and inversion. Matrix entries
 * are stored column-major in m_, read through operator() and written through at(), so each builder
 * starts from the identity and sets single entries. RRect::contains calls scaledRadii first, so
 * overlapping corner radii are shrunk before the corner ellipse test.
 */
#include "platform/engine/geometry.h"

#include <algorithm>
#include <cmath>

namespace engine {

double Offset::distance() const { return std::hypot(dx, dy); }

// Takes the larger near edges and the smaller far edges; disjoint rectangles give right < left or
// bottom < top, which isEmpty reports as empty, with no clamping to zero size.
Rect Rect::intersect(const Rect& o) const {
  return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

// Bounding union, e.g. (0,0,10,10) with (5,5,20,8) gives (0,0,20,10).
Rect Rect::expandToInclude(const Rect& o) const {
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

// Radii grow by d along with the rect but are clamped at zero, so deflating by more than a radius
// leaves a square corner instead of a negative radius.
RRect RRect::inflate(double d) const {
  auto grow = [d](Radius r) { return Radius(std::max(0.0, r.x + d), std::max(0.0, r.y + d)); };
  return {rect.inflate(d), grow(tl), grow(tr), grow(br), grow(bl)};
}

// One shared factor, the smallest extent/sum over the four sides, scales every radius so their
// proportions stay; e.g. width 100 with top radii 80 and 40 gives 100/120 ≈ 0.833. Sums of zero
// are skipped, so there is no division by zero.
RRect RRect::scaledRadii() const {
  double scale = 1;
  auto limit = [&scale](double sum, double extent) {
    if (sum > 0 && sum > extent) scale = std::min(scale, extent / sum);
  };
  limit(tl.x + tr.x, rect.width());
  limit(bl.x + br.x, rect.width());
  limit(tl.y + bl.y, rect.height());
  limit(tr.y + br.y, rect.height());
  auto s = [scale](Radius r) { return Radius(std::max(0.0, r.x * scale), std::max(0.0, r.y * scale)); };
  return {rect, s(tl), s(tr), s(br), s(bl)};
}

// Points outside the bounding rect fail at once; inside, a point within a corner's radius box is
// tested against that corner's ellipse, and every other point is inside.
bool RRect::contains(Offset p) const {
  if (!rect.contains(p)) return false;
  RRect r = scaledRadii();
  auto outside = [&p](double cx, double cy, Radius rad) {
    // A zero radius on either axis is a square corner, so nothing in its box counts as outside.
    if (rad.x <= 0 || rad.y <= 0) return false;
    // Normalised ellipse test: a point offset (rx, ry) from the corner centre gives nx²+ny² = 2 >
    // 1, so it is outside.
    double nx = (p.dx - cx) / rad.x, ny = (p.dy - cy) / rad.y;
    return nx * nx + ny * ny > 1;
  };
  const Rect& b = r.rect;
  if (p.dx < b.left + r.tl.x && p.dy < b.top + r.tl.y) return !outside(b.left + r.tl.x, b.top + r.tl.y, r.tl);
  if (p.dx > b.right - r.tr.x && p.dy < b.top + r.tr.y) return !outside(b.right - r.tr.x, b.top + r.tr.y, r.tr);
  if (p.dx > b.right - r.br.x && p.dy > b.bottom - r.br.y)
    return !outside(b.right - r.br.x, b.bottom - r.br.y, r.br);
  if (p.dx < b.left + r.bl.x && p.dy > b.bottom - r.bl.y) return !outside(b.left + r.bl.x, b.bottom - r.bl.y, r.bl);
  return true;
}

// Opacity is clamped to [0,1] and rounded onto 0..255; e.g. 0.5 gives lround(127.5) = 128.
Color Color::fromRGBO(int r, int g, int b, double opacity) {
  return fromARGB(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)), r, g, b);
}

Color Color::withOpacity(double o) const { return withAlpha(int(std::lround(std::clamp(o, 0.0, 1.0) * 255))); }

// Every channel, alpha included, is interpolated unpremultiplied; t outside [0,1] extrapolates,
// but each channel is clamped to 0..255. E.g. red 0 to 255 at t = 0.5 gives 128.
Color Color::lerp(Color a, Color b, double t) {
  auto mix = [t](int x, int y) { return int(std::lround(std::clamp(x + (y - x) * t, 0.0, 255.0))); };
  return fromARGB(mix(a.alpha(), b.alpha()), mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

Matrix4::Matrix4() { m_[0] = m_[5] = m_[10] = m_[15] = 1; }

Matrix4 Matrix4::translation(double x, double y, double z) {
  Matrix4 m;
  m.at(0, 3) = x;
  m.at(1, 3) = y;
  m.at(2, 3) = z;
  return m;
}

Matrix4 Matrix4::scaling(double sx, double sy, double sz) {
  Matrix4 m;
  m.at(0, 0) = sx;
  m.at(1, 1) = sy;
  m.at(2, 2) = sz;
  return m;
}

Matrix4 Matrix4::rotationZ(double radians) {
  Matrix4 m;
  double c = std::cos(radians), s = std::sin(radians);
  m.at(0, 0) = c;
  m.at(0, 1) = -s;
  m.at(1, 0) = s;
  m.at(1, 1) = c;
  return m;
}

// a,b fill the first column and c,d the second, the same order affine() returns them in.
Matrix4 Matrix4::fromAffine(double a, double b, double c, double d, double tx, double ty) {
  Matrix4 m;
  m.at(0, 0) = a;
  m.at(1, 0) = b;
  m.at(0, 1) = c;
  m.at(1, 1) = d;
  m.at(0, 3) = tx;
  m.at(1, 3) = ty;
  return m;
}

// Row-by-column product; when transforming points, o is applied first and this second.
Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += (*this)(row, k) * o(k, col);
      r.at(row, col) = s;
    }
  return r;
}

// Only the x, y and w rows are used, with z taken as 0; a w other than 0 or 1 divides through,
// while w = 0 returns x and y undivided.
Offset Matrix4::transformPoint(Offset p) const {
  double x = (*this)(0, 0) * p.dx + (*this)(0, 1) * p.dy + (*this)(0, 3);
  double y = (*this)(1, 0) * p.dx + (*this)(1, 1) * p.dy + (*this)(1, 3);
  double w = (*this)(3, 0) * p.dx + (*this)(3, 1) * p.dy + (*this)(3, 3);
  if (w != 1 && w != 0) return {x / w, y / w};
  return {x, y};
}

// All four corners are transformed because a rotation or skew can move any of them to an extreme;
// the result is their axis-aligned bounds.
Rect Matrix4::transformRect(const Rect& r) const {
  Offset a = transformPoint(r.topLeft()), b = transformPoint({r.right, r.top});
  Offset c = transformPoint({r.right, r.bottom}), d = transformPoint({r.left, r.bottom});
  return {std::min({a.dx, b.dx, c.dx, d.dx}), std::min({a.dy, b.dy, c.dy, d.dy}), std::max({a.dx, b.dx, c.dx, d.dx}),
          std::max({a.dy, b.dy, c.dy, d.dy})};
}

std::optional<Matrix4> Matrix4::inverted() const {
  // Gauss-Jordan with partial pivoting; 4x4 is small enough.
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = (*this)(r, c);
      a[r][c + 4] = r == c ? 1 : 0;
    }
  // The augmented [M | I] is reduced to [I | M⁻¹] one column at a time; picking the largest entry
  // in the column as pivot limits rounding error.
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    // A pivot below 1e-12 counts as singular, e.g. a scaling by 0 on any axis, and yields nullopt.
    if (std::abs(a[pivot][col]) < 1e-12) return std::nullopt;
    if (pivot != col)
      for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
    double inv = 1 / a[col][col];
    for (int c = 0; c < 8; ++c) a[col][c] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      double f = a[r][col];
      if (f == 0) continue;
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  Matrix4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.at(r, c) = a[r][c + 4];
  return m;
}

// Passing these six values back to fromAffine rebuilds the 2D part; z and perspective entries are
// dropped.
std::array<double, 6> Matrix4::affine() const {
  return {(*this)(0, 0), (*this)(1, 0), (*this)(0, 1), (*this)(1, 1), (*this)(0, 3), (*this)(1, 3)};
}

}  // namespace engine
