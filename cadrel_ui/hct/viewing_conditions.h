// The CAM16 viewing conditions the kit measures every colour under: D65 white,
// adapting luminance from L* 50, background L* 50, average surround, illuminant
// not discounted. One instance for the process, built on first use; read-only.
//
//   const ViewingConditions& vc = ViewingConditions::sRgb();
#pragma once

#include <array>

namespace cadrel {

class ViewingConditions {
 public:
  static const ViewingConditions& sRgb();

  double n() const { return n_; }
  double aw() const { return aw_; }
  double nbb() const { return nbb_; }
  double ncb() const { return ncb_; }
  double c() const { return c_; }
  double nc() const { return nc_; }
  const std::array<double, 3>& rgbD() const { return rgbD_; }
  double fl() const { return fl_; }
  double z() const { return z_; }

  // The CAM16 cone matrix (XYZ to CAM16 RGB).
  static constexpr double kXyzToCam16Rgb[3][3] = {
      {0.401288, 0.650173, -0.051461},
      {-0.250268, 1.204414, 0.045854},
      {-0.002079, 0.048952, 0.953127},
  };

 private:
  ViewingConditions() = default;
  static ViewingConditions make(const std::array<double, 3>& whitePoint, double adaptingLuminance,
                                double backgroundLstar, double surround, bool discountingIlluminant);

  double n_ = 0, aw_ = 0, nbb_ = 0, ncb_ = 0, c_ = 0, nc_ = 0;
  std::array<double, 3> rgbD_{};
  double fl_ = 0, z_ = 0;
};

}  // namespace cadrel
