/*
 * Maps a wire name back to its CoreMethod through a table built on the first call from
 * coreMethodWireName of every enum value. The table is allocated once and never freed, and any
 * name not in it throws ArgumentError carrying that name.
 */
#include "app/core/method.h"

#include <string>
#include <unordered_map>

#include "app/common/argument_error.h"

namespace zorvik {

CoreMethod coreMethodFromWire(std::string_view wireName) {
  static const auto* table = [] {
    auto* map = new std::unordered_map<std::string_view, CoreMethod>();
    for (CoreMethod m : enumValues<CoreMethod>()) map->emplace(coreMethodWireName(m), m);
    return map;
  }();
  auto it = table->find(wireName);
  if (it == table->end()) throw ArgumentError("", "Unknown Core method", std::string(wireName));
  return it->second;
}

}  // namespace zorvik
