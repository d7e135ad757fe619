// Small list, set and map helpers shared by the lists and the state layer.
// Pure functions over values; any thread.
//
//   auto shown = retainTrimmedHead(current, fresh, 500);
//   auto moved = copyAndReorder(items, 0, 2);
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "app/common/record.h"

namespace zorvik {

// The list to show when fresh data arrives while the user has scrolled away:
// current's items before the first match of fresh's head, then fresh, cut
// to max items. sameItem decides which item of current matches.
template <class T, class Same>
List<T> retainTrimmedHead(const List<T>& current, const List<T>& fresh, std::size_t max, Same&& sameItem) {
  if (current.empty() || fresh.empty()) return fresh;
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (sameItem(current[i], fresh[0])) {
      index = i;
      break;
    }
  }
  if (index && *index == 0) return fresh;
  std::size_t head = index ? *index : current.size();
  std::vector<T> out;
  out.reserve(std::min(max, head + fresh.size()));
  for (std::size_t i = 0; i < head && out.size() < max; ++i) out.push_back(current[i]);
  for (std::size_t i = 0; i < fresh.size() && out.size() < max; ++i) out.push_back(fresh[i]);
  return List<T>(std::move(out));
}

// As above, items matched by equal keys.
template <class T, class KeyOf>
List<T> retainTrimmedHeadByKey(const List<T>& current, const List<T>& fresh, std::size_t max, KeyOf&& keyOf) {
  return retainTrimmedHead(current, fresh, max, [&](const T& a, const T& b) { return keyOf(a) == keyOf(b); });
}

// As above, items matched by value.
template <class T>
List<T> retainTrimmedHead(const List<T>& current, const List<T>& fresh, std::size_t max) {
  return retainTrimmedHead(current, fresh, max, [](const T& a, const T& b) { return valueEquals(a, b); });
}

// Removes items from the front until at most n remain; n = 0 leaves the list.
template <class T>
void truncateFront(std::vector<T>& items, std::size_t n) {
  if (n == 0 || items.size() <= n) return;
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() - n));
}

// A copy with the first item passing test replaced by item, or item put first.
template <class T, class Test>
std::vector<T> copyAndPut(const std::vector<T>& items, Test&& test, const T& item) {
  std::vector<T> out = items;
  auto it = std::find_if(out.begin(), out.end(), test);
  if (it != out.end()) {
    *it = item;
  } else {
    out.insert(out.begin(), item);
  }
  return out;
}

// A copy with the item at oldIndex moved to newIndex (counted without it).
template <class T>
std::vector<T> copyAndReorder(const std::vector<T>& items, std::size_t oldIndex, std::size_t newIndex) {
  std::vector<T> out = items;
  if (oldIndex >= out.size()) return out;
  T moved = std::move(out[oldIndex]);
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(oldIndex));
  newIndex = std::min(newIndex, out.size());
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(newIndex), std::move(moved));
  return out;
}

// Consecutive runs of n items, the last one shorter; none for no items.
template <class T>
std::vector<std::vector<T>> chunks(const std::vector<T>& items, std::size_t n) {
  std::vector<std::vector<T>> out;
  if (n == 0) return out;
  for (std::size_t at = 0; at < items.size(); at += n) {
    out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(at),
                     items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), at + n)));
  }
  return out;
}

// The items until n have been given, then builder(i) for the remaining i < n.
template <class T, class Builder>
std::vector<T> fill(const std::vector<T>& items, std::size_t n, Builder&& builder) {
  std::vector<T> out;
  out.reserve(n);
  for (std::size_t i = 0; i < items.size() && i < n; ++i) out.push_back(items[i]);
  for (std::size_t i = out.size(); i < n; ++i) out.push_back(builder(i));
  return out;
}

// Removes value when present, else adds it.
template <class T>
void addOrRemove(std::set<T>& set, const T& value) {
  if (!set.erase(value)) set.insert(value);
}

// The cached value for key, computed and stored first when missing.
template <class K, class V, class H, class E, class Compute>
V& updateCacheValue(std::unordered_map<K, V, H, E>& map, const K& key, Compute&& compute) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(key, compute()).first;
  return it->second;
}

}  // namespace zorvik
