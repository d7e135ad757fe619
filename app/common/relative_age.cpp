/*
 * Turns the gap between two times into a catalogue key and a count, truncating to whole units down
 * a ladder of years, months, days, hours and minutes.
 */
#include "app/common/relative_age.h"

namespace zorvik {

RelativeAge relativeAge(const DateTime& time, const DateTime& now, bool compact) {
  if (time.toLocal().fields().year <= 1970) return {"unknown", std::nullopt};
  long long micros = now.microsecondsSinceEpoch() - time.microsecondsSinceEpoch();
  if (micros <= 0) return {"justNow", std::nullopt};
  // Each division truncates, so 90 seconds gives 1 minute and 47 hours gives 1 day; 364 days still
  // reads as 12 months (364 / 30).
  long long minutes = micros / 60'000'000;
  long long hours = minutes / 60;
  long long days = hours / 24;
  if (days > 364) return {compact ? "yearsAgoShort" : "yearsAgo", days / 365};
  if (days > 29) return {compact ? "monthsAgoShort" : "monthsAgo", days / 30};
  if (days >= 1) return {compact ? "daysAgoShort" : "daysAgo", days};
  if (hours >= 1) return {compact ? "hoursAgoShort" : "hoursAgo", hours};
  if (minutes >= 1) return {compact ? "minutesAgoShort" : "minutesAgo", minutes};
  return {"justNow", std::nullopt};
}

}  // namespace zorvik
