// Number helpers for display: byte amounts, one-decimal figures and compact
// counts. Pure; any thread.
//
//   traffic(1536).show() == "1.5KB";  fixed(2.50) == "2.5"
#pragma once

#include <string>

#include "app/common/number.h"
#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

// A byte amount prepared for display: the value text and the unit name.
struct TrafficShow {
  std::string value;
  std::string unit;
  ZORVIK_RECORD(TrafficShow, value, unit)

  std::string show() const { return value + unit; }
};

// The amount divided by 1024 while at least 1024, at most four times.
TrafficShow traffic(Number bytes);

// One decimal, trailing zeros and then a trailing point removed.
std::string fixed(Number value);

// The compact form of the default locale (1.2K, 3.4M).
std::string compact(Number value);

}  // namespace zorvik
