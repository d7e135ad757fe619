/*
 * Converts traffic samples and log lines between their records and the core's JSON. Log lines use
 * the "LogLevel" and "Payload" keys and are stamped with the local time.
 */
#include "app/models/live.h"

#include "app/models/json_read.h"

namespace zorvik {

namespace {
// Whole-number values are written as JSON integers and others as doubles, so a sample of 12 writes
// back as 12, not 12.0.
Json numberJson(const Number& n) { return n.isInt() ? Json(n.toInt()) : Json(n.toDouble()); }
}  // namespace

// A missing or null "up" or "down" reads as 0 through readNumber's default.
Traffic Traffic::fromJson(const Json& json) { return {readNumber(json, "up"), readNumber(json, "down")}; }

Json Traffic::toJson() const { return Json{{"up", numberJson(up)}, {"down", numberJson(down)}}; }

Traffic safeLast(const List<Traffic>& samples) { return samples.empty() ? Traffic{} : samples.back(); }

Log Log::fromJson(const Json& json) {
  return {readEnumByName(json, "LogLevel", LogLevel::info), readText(json, "Payload"), DateTime::now().showFull()};
}

Json Log::toJson() const {
  return Json{{"LogLevel", enumName(logLevel)}, {"Payload", payload}, {"dateTime", dateTime}};
}

}  // namespace zorvik
