/*
 * Converts bytes in a named character encoding to UTF-8 with ICU and registers that conversion as
 * an asynchronous native operation. transcodeToUtf8 trims the label and opens a source converter,
 * which is strict unless lossy is set, and a UTF-8 target. It then streams through a UTF-16 pivot
 * buffer, doubling the output whenever it runs short. The registered handler reads its arguments
 * at once and returns a job that runs the conversion and writes either true plus the bytes or an
 * absent marker.
 */
#include "platform/native_api/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

#include "platform/native_api/internal/dispatch.h"

namespace nativeapi {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Only leading and trailing spaces and quotes are removed, so a label like ` "latin1" ` becomes
// latin1. Interior characters are kept.
std::string trimLabel(std::string_view label) {
  while (!label.empty() && (label.front() == ' ' || label.front() == '"' || label.front() == '\'')) label.remove_prefix(1);
  while (!label.empty() && (label.back() == ' ' || label.back() == '"' || label.back() == '\'')) label.remove_suffix(1);
  return std::string(label);
}

Converter open(const std::string& name, bool lossy, UErrorCode& status) {
  Converter c(ucnv_open(name.c_str(), &status));
  // On failure the caller gets null, and status holds the error.
  if (U_FAILURE(status)) return nullptr;
  if (!lossy) {
    // In strict mode the STOP callback turns invalid or unmappable input into an error. Lossy mode
    // keeps ICU's default substitution.
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  return c;
}

}  // namespace

std::optional<std::string> transcodeToUtf8(std::string_view bytes, std::string_view label, bool lossy) {
  const auto name = trimLabel(label);
  // An embedded NUL would cut the name short at c_str, so such labels are refused, as are empty
  // ones.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  Converter from = open(name, lossy, status);
  if (!from) return std::nullopt;
  Converter to = open("UTF-8", true, status);
  if (!to) return std::nullopt;
  // The first guess is three output bytes per input byte plus 16; for example, 10 input bytes give
  // 46. The overflow branch grows it if that is not enough.
  std::string out(bytes.size() * 3 + 16, '\0');
  const char* source = bytes.data();
  const char* sourceEnd = source + bytes.size();
  char* target = out.data();
  // The pivot and its two pointers live outside the loop, so UTF-16 units already converted
  // survive a retry.
  UChar pivot[1024];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  for (;;) {
    char* targetEnd = out.data() + out.size();
    // reset=false keeps converter state across retries. flush=true says all input has been
    // supplied.
    ucnv_convertEx(to.get(), from.get(), &target, targetEnd, &source, sourceEnd, pivot, &pivotSource,
                   &pivotTarget, pivot + 1024, false, true, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      const auto used = static_cast<std::size_t>(target - out.data());
      out.resize(out.size() * 2);
      // Only target needs re-basing, because resize can move the string's buffer. source points
      // into bytes, which does not move.
      target = out.data() + used;
      status = U_ZERO_ERROR;
      continue;
    }
    break;
  }
  // Any remaining error fails the whole call, including a stop on bad input in strict mode.
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

void registerCharsetOperations(OpTable& t) {
  t.async(nativewire::Op::transcodeCharset, [](Reader& r) {
    // The three arguments are read in wire order: bytes, text, boolean. The job captures owned
    // copies of them, so it no longer uses the Reader.
    auto bytes = std::string(r.bytes());
    auto label = r.text();
    const bool lossy = r.boolean();
    return [bytes = std::move(bytes), label = std::move(label), lossy] {
      const auto out = transcodeToUtf8(bytes, label, lossy);
      Writer w;
      if (out) w.boolean(true).bytes(*out);
      else w.absent();
      return w.take();
    };
  });
}

}  // namespace nativeapi
