/*
 * Implements Image over a shared, immutable vector of premultiplied ARGB32 words, with PNG reading
 * and writing through cairo image surfaces. The constructor checks the pixel count against
 * width×height, and pixel() un-premultiplies on read. Both PNG paths copy row by row because cairo
 * rows can be padded to a stride wider than width×4.
 */
#include "platform/engine/image.h"

#include <cairo.h>

#include <cstring>
#include <stdexcept>

namespace engine {

Image::Image(int width, int height, std::vector<std::uint32_t> pixels)
    : width_(width), height_(height),
      pixels_(std::make_shared<const std::vector<std::uint32_t>>(std::move(pixels))) {
  // Checked through pixels_ because pixels has already been moved into it; e.g. a 2x2 image with 3
  // pixels throws.
  if (width < 0 || height < 0 || pixels_->size() != std::size_t(width) * std::size_t(height))
    throw std::invalid_argument("image pixels do not match its size");
}

Color Image::pixel(int x, int y) const {
  // A null image or an out-of-bounds position reads as Color(), transparent black.
  if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return Color();
  std::uint32_t p = (*pixels_)[std::size_t(y) * width_ + x];
  int a = int(p >> 24);
  if (a == 0) return Color();
  // Un-premultiplies with rounding: premultiplied red 64 at alpha 128 gives (64*255+64)/128 = 128.
  auto un = [a](std::uint32_t c) { return int((c * 255 + a / 2) / a); };
  return Color::fromARGB(a, un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff));
}

bool Image::samePixels(const Image& o) const {
  if (width_ != o.width_ || height_ != o.height_) return false;
  // Copies sharing one buffer compare equal without scanning it.
  if (pixels_ == o.pixels_) return true;
  if (!pixels_ || !o.pixels_) return false;
  return *pixels_ == *o.pixels_;
}

void Image::writePng(const std::string& path) const {
  if (!pixels_ || width_ == 0 || height_ == 0) throw std::runtime_error("cannot write an empty image to " + path);
  // Each row goes to its own stride offset, since cairo's stride can exceed width*4.
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width_);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < height_; ++y)
    std::memcpy(data + std::size_t(y) * stride, pixels_->data() + std::size_t(y) * width_, std::size_t(width_) * 4);
  // Tells cairo the surface data was written directly, before it encodes.
  cairo_surface_mark_dirty(s);
  cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path + ": " + cairo_status_to_string(st));
}

Image Image::readPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  cairo_status_t st = cairo_surface_status(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw std::runtime_error("cannot read " + path + ": " + cairo_status_to_string(st));
  }
  cairo_surface_t* argb = s;
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  // A PNG decoded to another format is painted onto a fresh ARGB32 surface and the decoded one
  // freed, so argb owns the pixels read below either way.
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  // Flushes pending cairo drawing before the raw bytes are read.
  cairo_surface_flush(argb);
  std::vector<std::uint32_t> px(std::size_t(w) * h);
  int stride = cairo_image_surface_get_stride(argb);
  const unsigned char* data = cairo_image_surface_get_data(argb);
  for (int y = 0; y < h; ++y) std::memcpy(px.data() + std::size_t(y) * w, data + std::size_t(y) * stride, std::size_t(w) * 4);
  cairo_surface_destroy(argb);
  return Image(w, h, std::move(px));
}

}  // namespace engine
