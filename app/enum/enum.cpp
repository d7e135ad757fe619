#include "app/enum/enum.h"

#include "app/common/argument_error.h"

namespace zorvik {

GeoResource geoResourceFromJson(std::string_view text) {
  if (text == "mmdb") return GeoResource::MMDB;
  if (text == "asn") return GeoResource::ASN;
  if (text == "geoip" || text == "geo-ip") return GeoResource::GEOIP;
  if (text == "geosite" || text == "geo-site") return GeoResource::GEOSITE;
  throw ArgumentError("value", "Invalid geo resource", std::string(text));
}

}  // namespace zorvik
