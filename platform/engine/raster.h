// Turns recorded pictures into pixels. Synchronous and self-contained: any
// thread may rasterise its own pictures.
//
//   Image img = renderPicture(*picture, 200, 100, /*pixelRatio=*/2);
#pragma once

#include <cstdint>

#include "platform/engine/image.h"
#include "platform/engine/picture.h"

namespace engine {

// Renders into a premultiplied ARGB32 buffer the caller owns (a window's
// back buffer); logical units are scaled by pixelRatio. The buffer is not
// cleared first.
void rasterizeInto(const Picture& picture, std::uint8_t* pixels, int width, int height, int stride,
                   double pixelRatio = 1);

// Renders onto a transparent image of width x height device pixels.
Image renderPicture(const Picture& picture, int width, int height, double pixelRatio = 1);

}  // namespace engine
