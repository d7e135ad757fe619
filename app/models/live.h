// Small live records the core reports and the views show: traffic figures,
// log lines, per-item failure lines, address facts, delays and file facts.
// Immutable values (see record.h).
//
//   auto sample = Traffic::fromJson(answer);
//   auto line = Log::fromJson(event.data);   // stamped with the local time
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/record.h"
#include "app/enum/enum.h"

namespace zorvik {

struct Traffic {
  Number up = 0;
  Number down = 0;
  ZORVIK_RECORD(Traffic, up, down)

  static Traffic fromJson(const Json& json);
  Json toJson() const;
};

// The last sample, or a zero sample for none.
Traffic safeLast(const List<Traffic>& samples);

struct Log {
  LogLevel logLevel = LogLevel::info;
  std::string payload{};
  std::string dateTime{};
  ZORVIK_RECORD(Log, logLevel, payload, dateTime)

  // Any "dateTime" in the JSON is ignored: the line is stamped now.
  static Log fromJson(const Json& json);
  Json toJson() const;
};

// The (label, message) line of one failed item of a batch.
struct UpdatingMessage {
  std::string label{};
  std::string message{};
  ZORVIK_RECORD(UpdatingMessage, label, message)
};

struct IpInfo {
  std::string ip{};
  std::string countryCode{};
  ZORVIK_RECORD(IpInfo, ip, countryCode)
};

struct DelayState {
  std::int64_t delay = 0;
  bool group = false;
  ZORVIK_RECORD(DelayState, delay, group)
};

struct FileInfo {
  std::int64_t size = 0;
  DateTime lastModified{};
  ZORVIK_RECORD(FileInfo, size, lastModified)
};

}  // namespace zorvik
