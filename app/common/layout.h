// Fixed layout numbers that views and the window share. Pure.
//
//   getProxiesColumns(ProxiesLayout::standard, 600) == 3
#pragma once

#include <algorithm>
#include <cmath>

#include "app/enum/enum.h"

namespace zorvik {

struct LayoutSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LayoutSize&, const LayoutSize&) = default;
};

// ⌊(width + spacing) / (itemWidth + spacing)⌋ clamped to 1..3.
inline int getProfilesColumns(double width, double itemWidth, double spacing) {
  int columns = static_cast<int>(std::floor((width + spacing) / (itemWidth + spacing)));
  return std::clamp(columns, 1, 3);
}

// Columns of the proxy card grid: width / 250 rounded up, at least 2, then
// one fewer for loose and one more for tight.
inline int getProxiesColumns(ProxiesLayout layout, double width) {
  int columns = std::max(2, static_cast<int>(std::ceil(width / 250)));
  switch (layout) {
    case ProxiesLayout::loose: return columns - 1;
    case ProxiesLayout::tight: return columns + 1;
    default: return columns;
  }
}

// Card spacing before the adaptive size factor: 8, 12 or 16 by view mode.
inline double cardSpacingBase(ViewMode mode) {
  static constexpr double kSpacing[] = {8, 12, 16};
  return kSpacing[enumIndex(mode)];
}

inline LayoutSize getCaptionButtonSize() { return {46, 32}; }

// The saved window size, none when a side is 0 or less; 1280 x 880 then.
inline bool isUsableWindowSize(double width, double height) { return width > 0 && height > 0; }
inline LayoutSize windowSizeOr(double width, double height) {
  return isUsableWindowSize(width, height) ? LayoutSize{width, height} : LayoutSize{1280, 880};
}

}  // namespace zorvik
