// The application logger. Every log line goes to the console as "[APP] text";
// once start-up has completed the application state installs a sink and each
// line also reaches the in-app log buffer. Callable from any thread; the sink
// is called on the logging thread, so it must only queue work for the view.
//
//   commonPrint().log("profile applied");
//   commonPrint().log("download failed: " + compactError(e), LogLevel::warning);
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/enum/enum.h"

namespace zorvik {

// One line for the in-app log buffer; dateTime is local time as
// "YYYY-MM-DD HH:MM:SS".
struct AppLogEntry {
  LogLevel level = LogLevel::info;
  std::string payload;
  std::string dateTime;
};

class CommonPrint {
 public:
  using Sink = std::function<void(AppLogEntry)>;
  using Console = std::function<void(std::string_view line)>;

  void log(std::string_view text, LogLevel logLevel = LogLevel::info);

  // Installed once start-up has completed; an empty sink means console only.
  void setSink(Sink sink);
  // Where console lines go (standard output unless replaced, e.g. in tests).
  void setConsole(Console console);

 private:
  std::mutex mutex_;
  Sink sink_;
  Console console_;
};

// The process-wide logger, made on first use.
CommonPrint& commonPrint();

// Local time as "YYYY-MM-DD HH:MM:SS"; in-app entries are stamped with
// wallNow().
std::string localDateTimeText(std::chrono::system_clock::time_point time);

// The short text of an error for log lines: an HTTP client error as
// "HttpClientError(kind)" or "HttpClientError(kind, HTTP status)", any other
// error as its own text.
std::string compactError(const std::exception& error);
std::string compactError(std::exception_ptr error);

}  // namespace zorvik
