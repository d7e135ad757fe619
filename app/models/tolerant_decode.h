// Reading stored configuration so that one damaged value costs only that
// value. decodeSalvaging keeps every part of a JSON map the strict decoder
// accepts and drops the parts that break it; decodeOrRestoreDefault replaces
// a whole damaged value by a default. Either writes one warning line naming
// what was lost; nested uses inside a salvage stay silent, so only the
// outermost read logs. Any thread (the nesting depth is per thread).
//
//   auto dns = decodeSalvaging<Dns>("dns config", json, Dns::fromJson);
//   auto list = decodeOrRestoreDefault<List<std::string>>("string list",
//       [&] { return readList(json); }, [] { return List<std::string>{}; });
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/json.h"
#include "app/common/print.h"

namespace zorvik {

namespace decode_detail {

// Raises the probing depth for its lifetime.
class Probing {
 public:
  Probing();
  ~Probing();
  Probing(const Probing&) = delete;
  Probing& operator=(const Probing&) = delete;
};

// Writes a warning line unless a probe is running on this thread.
void logDiscarded(std::string_view message);

// The entries of map the test accepts, judged one by one together with the
// entries kept before; paths of dropped values are appended to dropped.
Json salvageEntries(const Json& map, const std::function<bool(const Json&)>& accepts,
                    std::vector<std::string>& dropped);

std::string discardedValuesMessage(std::string_view label, const std::vector<std::string>& dropped,
                                   std::exception_ptr error);
std::string restoredDefaultsMessage(std::string_view label, std::exception_ptr error);

}  // namespace decode_detail

// The decoder's record for json, salvaging the accepted parts when the strict
// decode fails. A failure of the final decode, or input that is not a map,
// goes to the caller.
template <class T, class Decoder>
T decodeSalvaging(std::string_view label, const Json& json, Decoder&& decoder) {
  std::exception_ptr error;
  try {
    return decoder(json);
  } catch (...) {
    error = std::current_exception();
  }
  if (!json.is_object()) std::rethrow_exception(error);
  std::vector<std::string> dropped;
  Json salvaged;
  {
    decode_detail::Probing probe;
    salvaged = decode_detail::salvageEntries(
        json,
        [&](const Json& candidate) {
          try {
            (void)decoder(candidate);
            return true;
          } catch (...) {
            return false;
          }
        },
        dropped);
  }
  decode_detail::logDiscarded(decode_detail::discardedValuesMessage(label, dropped, error));
  decode_detail::Probing probe;
  return decoder(salvaged);
}

// decode(), or restore() after logging when decode fails. A failing restore
// goes to the caller.
template <class T, class Decode, class Restore>
T decodeOrRestoreDefault(std::string_view label, Decode&& decode, Restore&& restore) {
  try {
    return decode();
  } catch (...) {
    decode_detail::logDiscarded(decode_detail::restoredDefaultsMessage(label, std::current_exception()));
  }
  return restore();
}

}  // namespace zorvik
