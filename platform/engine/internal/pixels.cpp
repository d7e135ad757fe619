/*
 * Implements the rasteriser's in-place filters on premultiplied ARGB32 buffers. gaussianBlur runs
 * three box passes per axis, horizontal first and vertical second; each pass writes into a scratch
 * buffer that is copied back before the next one. applyColorMatrix un-premultiplies each pixel,
 * runs it through the filter, then premultiplies it again.
 */
#include "platform/engine/internal/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace engine::internal {

namespace {

// Box sizes whose three passes match a Gaussian's variance.
void boxesForGauss(double sigma, int out[3]) {
  // Ideal width for three boxes is sqrt(12σ²/3+1); e.g. σ = 2 gives sqrt(17) ≈ 4.12, so wl = 3
  // (forced odd) and wu = 5.
  double wIdeal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int wl = int(std::floor(wIdeal));
  if (wl % 2 == 0) --wl;
  int wu = wl + 2;
  // m is how many passes use the smaller width; for σ = 2, (48-27-36-9)/(-16) = 1.5 rounds to 2,
  // so the boxes are 3, 3, 5.
  double mIdeal = (12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4.0 * wl - 4);
  int m = int(std::lround(mIdeal));
  for (int i = 0; i < 3; ++i) out[i] = i < m ? wl : wu;
}

// One running-sum box pass over `count` pixels `step` bytes apart.
void boxLine(const std::uint8_t* src, std::uint8_t* dst, int count, int step, int radius) {
  if (radius <= 0) {
    for (int i = 0; i < count; ++i) std::memcpy(dst + i * step, src + i * step, 4);
    return;
  }
  // The running sum makes each pass linear in count whatever the radius; adding window/2 rounds
  // the average.
  int window = 2 * radius + 1;
  int sum[4] = {0, 0, 0, 0};
  auto at = [&](int i) -> const std::uint8_t* {
    static const std::uint8_t zero[4] = {0, 0, 0, 0};
    return i < 0 || i >= count ? zero : src + i * step;  // transparent beyond the edges
  };
  // Primes the sum with the window centred on pixel 0, counting out-of-range pixels as zero.
  for (int i = -radius; i <= radius; ++i)
    for (int c = 0; c < 4; ++c) sum[c] += at(i)[c];
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 4; ++c) dst[i * step + c] = std::uint8_t((sum[c] + window / 2) / window);
    // Slides the window: adds the pixel entering on the right and drops the one leaving on the
    // left.
    const std::uint8_t* add = at(i + radius + 1);
    const std::uint8_t* sub = at(i - radius);
    for (int c = 0; c < 4; ++c) sum[c] += add[c] - sub[c];
  }
}

}  // namespace

void gaussianBlur(std::uint8_t* data, int width, int height, int stride, double sigmaX, double sigmaY) {
  if (width <= 0 || height <= 0) return;
  // Sized to the whole buffer, stride padding included, so each memcpy back covers all of it.
  std::vector<std::uint8_t> tmp(std::size_t(stride) * height);
  // A sigma of 0.2 or less skips that axis entirely.
  if (sigmaX > 0.2) {
    int boxes[3];
    boxesForGauss(sigmaX, boxes);
    for (int pass = 0; pass < 3; ++pass) {
      int r = (boxes[pass] - 1) / 2;
      for (int y = 0; y < height; ++y) boxLine(data + y * stride, tmp.data() + y * stride, width, 4, r);
      std::memcpy(data, tmp.data(), tmp.size());
    }
  }
  if (sigmaY > 0.2) {
    int boxes[3];
    boxesForGauss(sigmaY, boxes);
    for (int pass = 0; pass < 3; ++pass) {
      int r = (boxes[pass] - 1) / 2;
      // Vertical passes walk each column, with stride as the step between pixels.
      for (int x = 0; x < width; ++x) boxLine(data + x * 4, tmp.data() + x * 4, height, stride, r);
      std::memcpy(data, tmp.data(), tmp.size());
    }
  }
}

void applyColorMatrix(std::uint8_t* data, int width, int height, int stride, const ColorFilter& f) {
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = row[x];
      int a = int(p >> 24);
      // Fully transparent pixels un-premultiply to zero channels, so there is no division by zero.
      auto un = [a](std::uint32_t c) { return a == 0 ? 0 : int((c * 255 + a / 2) / a); };
      Color c = f.apply(Color::fromARGB(a, un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff)));
      int na = c.alpha();
      // Premultiplies again, rounding by adding 127 before dividing by 255.
      auto pre = [na](int v) { return std::uint32_t((v * na + 127) / 255); };
      row[x] = (std::uint32_t(na) << 24) | (pre(c.red()) << 16) | (pre(c.green()) << 8) | pre(c.blue());
    }
  }
}

}  // namespace engine::internal
