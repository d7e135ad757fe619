/*
 * Routes application log lines. log adds the prefix and copies the console and sink callbacks
 * under the mutex. It then calls them outside the lock, so a callback that logs again does not
 * deadlock on the mutex. Each line goes to the console callback or to standard output, and to the
 * sink stamped with the local time. compactError shortens errors for those lines.
 */
#include "app/common/print.h"

#include <cstdio>
#include <ctime>

#include "app/common/http_client_error.h"
#include "app/common/wall_clock.h"

namespace zorvik {

namespace {

constexpr std::string_view kPrefix = "[APP] ";

void printToStdout(std::string_view line) {
  // One write per line keeps lines from different threads whole.
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void CommonPrint::log(std::string_view text, LogLevel logLevel) {
  std::string line(kPrefix);
  line += text;
  Sink sink;
  Console console;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
    console = console_;
  }
  if (console) {
    console(line);
  } else {
    printToStdout(line);
  }
  if (!sink) return;
  // The sink receives the line with its "[APP] " prefix. The line is moved because the console
  // call above has already used it.
  sink(AppLogEntry{logLevel, std::move(line), localDateTimeText(wallNow())});
}

void CommonPrint::setSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void CommonPrint::setConsole(Console console) {
  std::lock_guard lock(mutex_);
  console_ = std::move(console);
}

CommonPrint& commonPrint() {
  static CommonPrint instance;
  return instance;
}

std::string localDateTimeText(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // localtime_r fills the caller's own tm, so concurrent calls do not share a static result.
  localtime_r(&seconds, &local);
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string compactError(const std::exception& error) {
  if (auto* http = dynamic_cast<const HttpClientError*>(&error)) {
    std::string out = "HttpClientError(";
    out += enumName(http->kind());
    // The status is added only when present, for example "HttpClientError(kind, HTTP 404)".
    if (auto status = http->statusCode()) {
      out += ", HTTP " + std::to_string(*status);
    }
    out += ')';
    return out;
  }
  return error.what();
}

std::string compactError(std::exception_ptr error) {
  if (!error) return "unknown error";
  try {
    // Rethrowing is how the object held by an exception_ptr is reached. A thrown value that is not
    // a std::exception gives "unknown error".
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return compactError(e);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace zorvik
