// An immutable raster image: premultiplied 32-bit ARGB pixels in native byte
// order, shared between copies. Made by rendering a picture or a scene, or by
// decoding a file; read back pixels and write PNG files for tests.
//
//   Image img = renderPicture(*picture, 64, 64);
//   EXPECT_EQ(img.pixel(10, 10), Color(0xffff0000));
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/geometry.h"

namespace engine {

class Image {
 public:
  Image() = default;
  // Takes premultiplied ARGB32 pixels, row by row without padding.
  Image(int width, int height, std::vector<std::uint32_t> pixels);

  int width() const { return width_; }
  int height() const { return height_; }
  bool isNull() const { return !pixels_; }
  // Non-premultiplied colour at a pixel; transparent outside the image.
  Color pixel(int x, int y) const;
  const std::uint32_t* data() const { return pixels_ ? pixels_->data() : nullptr; }

  // Writes a PNG; throws std::runtime_error naming the path on failure.
  void writePng(const std::string& path) const;
  // Decodes a PNG file; throws std::runtime_error when it cannot.
  static Image readPng(const std::string& path);
  bool samePixels(const Image& o) const;

 private:
  int width_ = 0, height_ = 0;
  std::shared_ptr<const std::vector<std::uint32_t>> pixels_;
};

}  // namespace engine
