/*
 * Turns a hue, chroma and L* request into an opaque sRGB colour. solveToInt converts the tone to
 * luminance Y and first tries a Newton iteration on CAM16 lightness J, which rebuilds linear RGB
 * for the exact request. When that colour leaves the sRGB cube, it falls back to a geometric
 * search on the plane of constant Y inside the linear RGB cube. The search finds where that plane
 * crosses the cube's edges, narrows to two crossings whose hues bracket the target, then bisects
 * along each axis over the 8-bit channel boundaries. The CAM16 steps share tables built once, on
 * first use, from the sRGB viewing conditions.
 */
#include "cadrel_ui/hct/hct_solver.h"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "cadrel_ui/hct/color_utils.h"
#include "cadrel_ui/hct/viewing_conditions.h"

namespace cadrel {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Luminance weights of the linear sRGB channels. They equal the middle row of the XYZ matrix, so a
// colour's Y is its dot product with them.
constexpr Vec3 kYFromLinrgb = {0.2126, 0.7152, 0.0722};
constexpr Mat3 kXyzFromLinrgb = {{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

Vec3 multiply(const Vec3& v, const Mat3& m) {
  // Treats v as a column vector: each output is one row of m dotted with v.
  return {v[0] * m[0][0] + v[1] * m[0][1] + v[2] * m[0][2], v[0] * m[1][0] + v[1] * m[1][1] + v[2] * m[1][2],
          v[0] * m[2][0] + v[1] * m[2][1] + v[2] * m[2][2]};
}

Mat3 inverse(const Mat3& m) {
  const double a = m[0][0], b = m[0][1], c = m[0][2];
  const double d = m[1][0], e = m[1][1], f = m[1][2];
  const double g = m[2][0], h = m[2][1], i = m[2][2];
  // The inverse is the adjugate divided by the determinant.
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return {{
      {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
      {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
      {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det},
  }};
}

// Tables derived once from the viewing conditions: linear RGB straight to the
// adapted, luminance-scaled cone responses and back, and the 8-bit channel
// boundaries in linear light.
struct SolverTables {
  // Maps linear RGB (0..100) straight to cone responses already discounted by rgbD and scaled by
  // FL/100, so chromaticAdaptation needs no further factors.
  Mat3 scaledDiscountFromLinrgb;
  Mat3 linrgbFromScaledDiscount;
  // The 255 boundaries between adjacent 8-bit values, in linear light scaled to 0..100. Entry i
  // sits at encoded value i+0.5.
  std::array<double, 255> criticalPlanes;

  SolverTables() {
    const ViewingConditions& vc = ViewingConditions::sRgb();
    const auto& cam = ViewingConditions::kXyzToCam16Rgb;
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += cam[row][k] * kXyzFromLinrgb[k][col];
        scaledDiscountFromLinrgb[row][col] = vc.fl() * vc.rgbD()[row] * sum / 100.0;
      }
    }
    linrgbFromScaledDiscount = inverse(scaledDiscountFromLinrgb);
    for (int i = 0; i < 255; ++i) {
      const double v = (i + 0.5) / 255.0;
      // Standard sRGB decoding of the half-way point. For example, i=0 gives 0.5/255/12.92*100,
      // about 0.0152.
      criticalPlanes[i] = (v <= 0.040449936 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * 100.0;
    }
  }
};

const SolverTables& tables() {
  // Built on the first call. Initialisation of a function-local static is thread-safe from C++11
  // on.
  static const SolverTables t;
  return t;
}

// Adding four turns before fmod maps any angle down to -8π into [0, 2π).
double sanitizeRadians(double angle) { return std::fmod(angle + std::numbers::pi * 8, std::numbers::pi * 2); }

double trueDelinearized(double rgbComponent) {
  const double normalized = rgbComponent / 100.0;
  // Linear 0..100 becomes sRGB-encoded 0..255 without rounding, so it can be compared with
  // critical-plane indices.
  const double d = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return d * 255.0;
}

double chromaticAdaptation(double component) {
  const double af = std::pow(std::abs(component), 0.42);
  const double sign = component > 0 ? 1.0 : (component < 0 ? -1.0 : 0.0);
  return sign * 400.0 * af / (af + 27.13);
}

double hueOf(const Vec3& linrgb) {
  const Vec3 sd = multiply(linrgb, tables().scaledDiscountFromLinrgb);
  const double rA = chromaticAdaptation(sd[0]);
  const double gA = chromaticAdaptation(sd[1]);
  const double bA = chromaticAdaptation(sd[2]);
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  // Returns only the CAM16 hue angle, in radians from atan2 (-π..π), which is enough for
  // bracketing comparisons.
  return std::atan2(b, a);
}

// True when b comes before c going the positive way round from a.
bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

// The fraction of the way from source to target at which mid lies.
double intercept(double source, double mid, double target) { return (mid - source) / (target - source); }

Vec3 lerpPoint(const Vec3& source, double t, const Vec3& target) {
  return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
          source[2] + (target[2] - source[2]) * t};
}

Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis) {
  // The point on the segment whose coordinate on the given axis equals coordinate.
  return lerpPoint(source, intercept(source[axis], coordinate, target[axis]), target);
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The nth of the 12 points where the plane of luminance y crosses an edge of
// the linear RGB cube; nothing when that edge does not reach the plane.
std::optional<Vec3> nthVertex(double y, int n) {
  const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
  // n/4 picks which channel is solved and n%4 fixes the other two at 0 or 100. For example, n=5
  // fixes R=100 and B=0 and solves G.
  const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
  const double coordB = n % 2 == 0 ? 0.0 : 100.0;
  Vec3 v;
  double solved;
  if (n < 4) {
    solved = (y - coordA * kG - coordB * kB) / kR;
    v = {solved, coordA, coordB};
  } else if (n < 8) {
    solved = (y - coordB * kR - coordA * kB) / kG;
    v = {coordB, solved, coordA};
  } else {
    solved = (y - coordA * kR - coordB * kG) / kB;
    v = {coordA, coordB, solved};
  }
  // The edge meets the plane only when the solved channel lies in 0..100.
  if (!isBounded(solved)) return std::nullopt;
  return v;
}

std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
  Vec3 left{-1, -1, -1};
  Vec3 right = left;
  double leftHue = 0.0, rightHue = 0.0;
  bool initialized = false;
  // The first valid vertex seeds both ends and the second is always taken. A later vertex replaces
  // an end only if its hue lies between the current ends, and it takes the side that still
  // brackets the target.
  bool uncut = true;
  for (int n = 0; n < 12; ++n) {
    const auto mid = nthVertex(y, n);
    if (!mid) continue;
    const double midHue = hueOf(*mid);
    if (!initialized) {
      left = right = *mid;
      leftHue = rightHue = midHue;
      initialized = true;
      continue;
    }
    if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
      uncut = false;
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = *mid;
        rightHue = midHue;
      } else {
        left = *mid;
        leftHue = midHue;
      }
    }
  }
  return {left, right};
}

// Planes sit at k+0.5 on the encoded scale. For example, x=10.2 gives plane 9 below and plane 10
// above.
int criticalPlaneBelow(double x) { return static_cast<int>(std::floor(x - 0.5)); }
int criticalPlaneAbove(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

Vec3 bisectToLimit(double y, double targetHue) {
  // Refines the bracketing segment one axis at a time, so each midpoint's channel lands on an
  // 8-bit boundary.
  auto [left, right] = bisectToSegment(y, targetHue);
  double leftHue = hueOf(left);
  for (int axis = 0; axis < 3; ++axis) {
    // An axis that is constant along the segment has nothing to bisect.
    if (left[axis] == right[axis]) continue;
    int lPlane, rPlane;
    // Plane indices are taken outward from each end, so the interval between them covers the
    // segment on this axis.
    if (left[axis] < right[axis]) {
      lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
      rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
    } else {
      lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
      rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
    }
    // Eight halvings are enough to bring any two of the 255 planes together.
    for (int i = 0; i < 8; ++i) {
      if (std::abs(rPlane - lPlane) <= 1) break;
      const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
      const Vec3 mid = setCoordinate(left, tables().criticalPlanes[mPlane], right, axis);
      const double midHue = hueOf(mid);
      // Keeps the half whose hue range still holds the target. leftHue is tracked, so each step
      // needs only one hueOf.
      if (areInCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rPlane = mPlane;
      } else {
        left = mid;
        leftHue = midHue;
        lPlane = mPlane;
      }
    }
  }
  return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

double inverseChromaticAdaptation(double adapted) {
  const double adaptedAbs = std::abs(adapted);
  // Undoes chromaticAdaptation. The base is clamped at 0, so a response above 400 gives 0 instead
  // of a negative root.
  const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
  const double sign = adapted > 0 ? 1.0 : (adapted < 0 ? -1.0 : 0.0);
  return sign * std::pow(base, 1.0 / 0.42);
}

// Newton iteration on CAM16 J; nothing when the request lies outside sRGB.
std::optional<std::uint32_t> findResultByJ(double hueRadians, double chroma, double y) {
  const ViewingConditions& vc = ViewingConditions::sRgb();
  // Starting guess for J from Y; for example, Y=25 gives 55.
  double j = std::sqrt(y) * 11.0;
  const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n()), 0.73);
  const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
  const double p1 = eHue * (50000.0 / 13.0) * vc.nc() * vc.ncb();
  const double hSin = std::sin(hueRadians);
  const double hCos = std::cos(hueRadians);
  for (int round = 0; round < 5; ++round) {
    const double jNormalized = j / 100.0;
    // A chroma or J of 0 gives alpha 0, a grey, instead of dividing by zero.
    const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
    const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
    const double ac = vc.aw() * std::pow(jNormalized, 1.0 / vc.c() / vc.z());
    const double p2 = ac / vc.nbb();
    // Inverts the CAM16 relations for a and b; rA, gA and bA then follow from the achromatic term
    // p2 together with a and b.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const Vec3 scaled = {inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                         inverseChromaticAdaptation(bA)};
    const Vec3 linrgb = multiply(scaled, tables().linrgbFromScaledDiscount);
    // A negative channel means the request lies outside sRGB at this J, so the caller falls back
    // to the gamut-edge search.
    if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return std::nullopt;
    const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
    if (fnj <= 0) return std::nullopt;
    // Accepts once Y is within 0.002, or after the fifth round. The range check allows 0.01 of
    // slack above 100.
    if (round == 4 || std::abs(fnj - y) < 0.002) {
      if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return std::nullopt;
      return ColorUtils::argbFromLinrgb(linrgb);
    }
    // 2 * fn(j) / j stands in for the derivative of fn at j.
    j = j - (fnj - y) * j / (2 * fnj);
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t HctSolver::solveToInt(double hueDegrees, double chroma, double lstar) {
  // Near-zero chroma and tones at either end go straight to the grey of that tone.
  if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return ColorUtils::argbFromLstar(lstar);
  const double hueRadians = sanitizeDegrees(hueDegrees) / 180.0 * std::numbers::pi;
  const double y = ColorUtils::yFromLstar(lstar);
  // The exact solution comes first; otherwise the result is the gamut-edge colour with the same
  // hue angle and Y.
  if (auto exact = findResultByJ(hueRadians, chroma, y)) return *exact;
  return ColorUtils::argbFromLinrgb(bisectToLimit(y, hueRadians));
}

}  // namespace cadrel
