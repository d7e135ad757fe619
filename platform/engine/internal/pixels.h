// Pixel filters on premultiplied ARGB32 buffers, used by the rasteriser for
// blurs and colour matrices.
#pragma once

#include <cstdint>

#include "platform/engine/paint.h"

namespace engine::internal {

// Three box passes per axis approximate a Gaussian of the given sigmas.
void gaussianBlur(std::uint8_t* data, int width, int height, int stride, double sigmaX, double sigmaY);
void applyColorMatrix(std::uint8_t* data, int width, int height, int stride, const ColorFilter& filter);

}  // namespace engine::internal
