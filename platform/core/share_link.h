// Share links ("ss://", "vmess://", "trojan://", ...) to proxy mappings and
// back. A line the core cannot read decodes to nothing; a base64 blob of
// several links decodes to each of them. Pure; any thread.
//
//   Json proxies = corvane::decodeShareLine("trojan://pw@host:443#name");  // list
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace corvane {

// A list of proxy mappings (empty when nothing could be read).
nlohmann::ordered_json decodeShareLine(const std::string& line);

// A link for a proxy mapping, or the empty text for types without a form.
std::string encodeShareLink(const nlohmann::ordered_json& proxy);

}  // namespace corvane
