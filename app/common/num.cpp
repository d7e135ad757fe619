/*
 * Formats numbers for display. traffic divides a byte count by 1024 up to four times and uses that
 * count of divisions as the TrafficUnit. fixed prints one decimal and then trims it. compact uses
 * ICU short compact notation in the default locale and falls back to Number::toString when ICU
 * reports a failure.
 */
#include "app/common/num.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdio>

namespace zorvik {

std::string fixed(Number value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value.toDouble());
  std::string text = buffer;
  // With "%.1f", "2.0" loses its zero and then its point, giving "2". A text with no point, such
  // as "inf", is left as it is.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A small negative such as -0.04 prints as "-0.0" and trims to "-0", so it is shown as "0".
  if (text == "-0") text = "0";
  return text;
}

TrafficShow traffic(Number bytes) {
  double value = bytes.toDouble();
  int divisions = 0;
  // For example, 1536 divides once to 1.5, so fixed gives "1.5" and the unit is TrafficUnit value
  // 1. Beyond four divisions the value is simply left larger.
  while (value >= 1024 && divisions < 4) {
    value /= 1024;
    ++divisions;
  }
  Number shown = divisions == 0 ? bytes : Number(value);
  return {fixed(shown), std::string(enumName(static_cast<TrafficUnit>(divisions)))};
}

std::string compact(Number value) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale::getDefault())
                       .notation(icu::number::Notation::compactShort());
  auto formatted = value.isInt() ? formatter.formatInt(value.toInt(), status)
                                 : formatter.formatDouble(value.toDouble(), status);
  std::string out;
  if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(out);
  if (U_FAILURE(status)) return value.toString();
  return out;
}

}  // namespace zorvik
