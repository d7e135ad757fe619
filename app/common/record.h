// The record kit: shared immutable collections and the value rules every
// record follows. A record is a struct of public fields declared with
// ZORVIK_RECORD, which gives it
//   - equality field by field in declaration order (texts, numbers and flags
//     by value, a NaN equal to itself, date-times by instant and UTC flag,
//     lists in order, maps and sets regardless of order, open JSON values by
//     content), with a record of another type never equal;
//   - a hash that agrees with that equality;
//   - a debugging text "Type(field: value, ...)" that leaves out the fields
//     named in kHiddenFields and prints "***" for those in kMaskedFields.
// Records are values: build them once, share them as const, change a copy.
// List, Map and Set never copy the collection handed to them, so copies of a
// record share its collections.
//
//   struct Traffic {
//     Number up, down;
//     ZORVIK_RECORD(Traffic, up, down)
//   };
//   Traffic{10, 20}.toString() == "Traffic(up: 10, down: 20)"
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/common/date_time.h"
#include "app/common/json.h"
#include "app/common/number.h"
#include "app/enum/enum_traits.h"

namespace zorvik {

// Declared ahead so that the trait templates below can name List, Map and Set before they are
// defined.
template <class T>
class List;
template <class K, class V>
class Map;
template <class T>
class Set;

namespace record_detail {
// These traits let appendValueText pick brackets for each container kind, and let equality,
// hashing and text treat optional and shared_ptr values as nullable.
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V>
struct IsMap<Map<K, V>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<Set<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// Folds h into seed. The result depends on the order of the calls, which the List and record
// hashes rely on.
inline std::size_t mix(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}
}  // namespace record_detail

// A type qualifies as a record when it has kRecordName and fieldRefs, both of which ZORVIK_RECORD
// provides.
template <class T>
concept Record = requires(const T& t) {
  T::kRecordName;
  t.fieldRefs();
};

// Declared before the containers so that their members can compare, hash and print elements; the
// definitions come after Set.
template <class T>
bool valueEquals(const T& a, const T& b);
template <class T>
std::size_t valueHash(const T& value);
template <class T>
void appendValueText(std::string& out, const T& value);

// ValueHash and ValueEq make the unordered_map indexes of Map and Set use valueHash and
// valueEquals, so lookups follow the same rules as record equality, including a NaN key finding
// itself.
struct ValueHash {
  template <class T>
  std::size_t operator()(const T& value) const {
    return valueHash(value);
  }
};
struct ValueEq {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return valueEquals(a, b);
  }
};

// An immutable list shared between copies.
template <class T>
class List {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  // Every empty list shares one static empty vector, so two default lists are sameAs each other.
  List() : items_(emptyItems()) {}
  List(std::vector<T> items) : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
  List(std::initializer_list<T> items) : List(std::vector<T>(items)) {}
  // A null pointer is replaced by the shared empty vector, so items_ is never null; every accessor
  // dereferences it without checking.
  explicit List(std::shared_ptr<const std::vector<T>> items) : items_(std::move(items)) {
    if (!items_) items_ = emptyItems();
  }

  std::size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }
  const_iterator begin() const { return items_->begin(); }
  const_iterator end() const { return items_->end(); }
  // const_reference, so that List<bool> hands out values, not proxies.
  using const_reference = typename std::vector<T>::const_reference;
  // No bounds check here; at throws std::out_of_range instead.
  const_reference operator[](std::size_t i) const { return (*items_)[i]; }
  const_reference at(std::size_t i) const { return items_->at(i); }
  const_reference front() const { return items_->front(); }
  const_reference back() const { return items_->back(); }
  const std::vector<T>& vector() const { return *items_; }
  std::vector<T> toVector() const { return *items_; }

  // Whether both share the very same stored list.
  bool sameAs(const List& other) const { return items_ == other.items_; }

  friend bool operator==(const List& a, const List& b) {
    // Sharing the same storage is a fast path; otherwise items are compared in order.
    if (a.items_ == b.items_) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!valueEquals(a[i], b[i])) return false;
    }
    return true;
  }

  std::size_t hash() const {
    std::size_t seed = 0x4c697374;
    // Items are mixed in order, so a reordered list hashes differently, which agrees with ordered
    // equality.
    for (const auto& item : *items_) seed = record_detail::mix(seed, valueHash(item));
    return seed;
  }

 private:
  static const std::shared_ptr<const std::vector<T>>& emptyItems() {
    static const auto empty = std::make_shared<const std::vector<T>>();
    return empty;
  }
  std::shared_ptr<const std::vector<T>> items_;
};

// An immutable map that keeps insertion order and is shared between copies.
// A key given twice keeps its first position and its last value.
template <class K, class V>
class Map {
 public:
  using Entry = std::pair<K, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  Map() : data_(emptyData()) {}
  Map(std::vector<Entry> entries) : data_(build(std::move(entries))) {}
  Map(std::initializer_list<Entry> entries) : Map(std::vector<Entry>(entries)) {}

  std::size_t size() const { return data_->entries.size(); }
  bool empty() const { return data_->entries.empty(); }
  const_iterator begin() const { return data_->entries.begin(); }
  const_iterator end() const { return data_->entries.end(); }
  const std::vector<Entry>& entries() const { return data_->entries; }

  const V* find(const K& key) const {
    auto it = data_->index.find(key);
    // The index maps each key to its position in entries. The returned pointer is valid while any
    // Map still shares this data.
    return it == data_->index.end() ? nullptr : &data_->entries[it->second].second;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }
  const V& at(const K& key) const {
    if (auto* value = find(key)) return *value;
    throw std::out_of_range("no such key");
  }
  // A new map with key set to value (in place when present, else appended).
  Map with(K key, V value) const {
    // All entries are copied and the new pair is appended; build's duplicate rule then turns that
    // pair into an in-place update. For example, {a:1, b:2}.with(a, 3) gives {a:3, b:2}.
    auto entries = data_->entries;
    entries.emplace_back(std::move(key), std::move(value));
    return Map(std::move(entries));
  }

  bool sameAs(const Map& other) const { return data_ == other.data_; }

  friend bool operator==(const Map& a, const Map& b) {
    if (a.data_ == b.data_) return true;
    if (a.size() != b.size()) return false;
    // Keys are unique and the sizes match, so finding every key of a in b with an equal value
    // proves the two maps equal regardless of order.
    for (const auto& [key, value] : a) {
      auto* other = b.find(key);
      if (!other || !valueEquals(value, *other)) return false;
    }
    return true;
  }

  std::size_t hash() const {
    std::size_t sum = 0x4d6170;
    for (const auto& [key, value] : data_->entries) {
      // The sum does not depend on order, matching order-free equality. Each key is mixed with its
      // own value, so moving a value to another key changes the sum.
      sum += record_detail::mix(valueHash(key), valueHash(value));
    }
    return sum;
  }

 private:
  struct Data {
    std::vector<Entry> entries;
    std::unordered_map<K, std::size_t, ValueHash, ValueEq> index;
  };
  // The first occurrence of a key fixes its position and later ones overwrite its value; for
  // example, [(a,1), (b,2), (a,3)] becomes [(a,3), (b,2)].
  static std::shared_ptr<const Data> build(std::vector<Entry> entries) {
    auto data = std::make_shared<Data>();
    data->entries.reserve(entries.size());
    data->index.reserve(entries.size());
    for (auto& entry : entries) {
      // The index stores its own copy of the key, while the entry itself is moved into entries.
      auto [it, added] = data->index.emplace(entry.first, data->entries.size());
      if (added) {
        data->entries.push_back(std::move(entry));
      } else {
        data->entries[it->second].second = std::move(entry.second);
      }
    }
    return data;
  }
  static const std::shared_ptr<const Data>& emptyData() {
    static const std::shared_ptr<const Data> empty = std::make_shared<Data>();
    return empty;
  }
  std::shared_ptr<const Data> data_;
};

// An immutable set that keeps insertion order and is shared between copies.
template <class T>
class Set {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  Set() : data_(emptyData()) {}
  Set(std::vector<T> items) : data_(build(std::move(items))) {}
  Set(std::initializer_list<T> items) : Set(std::vector<T>(items)) {}

  std::size_t size() const { return data_->items.size(); }
  bool empty() const { return data_->items.empty(); }
  const_iterator begin() const { return data_->items.begin(); }
  const_iterator end() const { return data_->items.end(); }
  const std::vector<T>& items() const { return data_->items; }
  bool contains(const T& item) const { return data_->index.count(item) != 0; }
  // A new set with item added at the end, or removed when present.
  Set toggled(const T& item) const {
    std::vector<T> items;
    items.reserve(size() + 1);
    bool found = false;
    for (const auto& it : data_->items) {
      // valueEquals is used so matching agrees with the index lookup. Items are unique, so at most
      // one item is skipped.
      if (!found && valueEquals(it, item)) {
        found = true;
        continue;
      }
      items.push_back(it);
    }
    // For example, {x, y}.toggled(z) gives {x, y, z}, and {x, y}.toggled(x) gives {y}.
    if (!found) items.push_back(item);
    return Set(std::move(items));
  }

  bool sameAs(const Set& other) const { return data_ == other.data_; }

  friend bool operator==(const Set& a, const Set& b) {
    if (a.data_ == b.data_) return true;
    if (a.size() != b.size()) return false;
    for (const auto& item : a) {
      if (!b.contains(item)) return false;
    }
    return true;
  }

  std::size_t hash() const {
    std::size_t sum = 0x536574;
    // A plain sum, so insertion order does not affect the hash, agreeing with order-free equality.
    for (const auto& item : data_->items) sum += valueHash(item);
    return sum;
  }

 private:
  struct Data {
    std::vector<T> items;
    std::unordered_map<T, char, ValueHash, ValueEq> index;
  };
  static std::shared_ptr<const Data> build(std::vector<T> items) {
    auto data = std::make_shared<Data>();
    data->items.reserve(items.size());
    for (auto& item : items) {
      // A duplicate fails to insert into the index and is dropped, so the first occurrence keeps
      // its place.
      if (data->index.emplace(item, 0).second) data->items.push_back(std::move(item));
    }
    return data;
  }
  static const std::shared_ptr<const Data>& emptyData() {
    static const std::shared_ptr<const Data> empty = std::make_shared<Data>();
    return empty;
  }
  std::shared_ptr<const Data> data_;
};

template <class T>
bool valueEquals(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    // A NaN equals itself here, so a record holding NaN still equals its own copy.
    return a == b || (std::isnan(a) && std::isnan(b));
  } else if constexpr (std::is_same_v<T, Json>) {
    return jsonEquals(a, b);
  } else if constexpr (record_detail::IsOptional<T>::value) {
    if (a.has_value() != b.has_value()) return false;
    // Two empty optionals are equal; one empty and one full are not.
    return !a.has_value() || valueEquals(*a, *b);
  } else if constexpr (record_detail::IsSharedPtr<T>::value) {
    // Pointers count as equal when they are the same pointer, or when both are non-null and their
    // pointees are equal by value. One null and one non-null are never equal.
    if (a == b) return true;
    if (!a || !b) return false;
    return valueEquals(*a, *b);
  } else {
    return a == b;
  }
}

template <class T>
std::size_t valueHash(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    // bool is tested before the integral case because bool is itself an integral type.
    return value ? 1231 : 1237;
  } else if constexpr (std::is_enum_v<T>) {
    return std::hash<int>{}(static_cast<int>(value)) ^ 0xe7;
  } else if constexpr (std::is_integral_v<T>) {
    // Integers and floating values hash through Number, so whole doubles and NaN follow
    // Number::hash.
    return Number(static_cast<std::int64_t>(value)).hash();
  } else if constexpr (std::is_floating_point_v<T>) {
    return Number(static_cast<double>(value)).hash();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::hash<std::string>{}(value);
  } else if constexpr (std::is_same_v<T, Json>) {
    return jsonHash(value);
  } else if constexpr (record_detail::IsOptional<T>::value) {
    // An empty optional or a null pointer hashes to one fixed constant.
    return value ? valueHash(*value) : 0x6e756c6c;
  } else if constexpr (record_detail::IsSharedPtr<T>::value) {
    return value ? valueHash(*value) : 0x6e756c6c;
  } else {
    // Every other type must provide hash(); records get it from ZORVIK_RECORD, and List, Map, Set
    // and Number define their own.
    return value.hash();
  }
}

template <class T>
void appendValueText(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (NamedEnum<T>) {
    out += enumText(value);
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    out += formatDouble(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Strings are printed without quotes.
    out += value;
  } else if constexpr (std::is_same_v<T, Json>) {
    appendJsonText(out, value);
  } else if constexpr (record_detail::IsOptional<T>::value ||
                       record_detail::IsSharedPtr<T>::value) {
    // An empty optional or a null pointer prints "null".
    if (value) {
      appendValueText(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (record_detail::IsList<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ", ";
      first = false;
      appendValueText(out, item);
    }
    out += ']';
  } else if constexpr (record_detail::IsSet<T>::value) {
    // Sets and maps both use braces; a map prints as "{a: 1, b: 2}" in insertion order.
    out += '{';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ", ";
      first = false;
      appendValueText(out, item);
    }
    out += '}';
  } else if constexpr (record_detail::IsMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ", ";
      first = false;
      appendValueText(out, key);
      out += ": ";
      appendValueText(out, item);
    }
    out += '}';
  } else {
    // The remaining types print through toString(), which records get from ZORVIK_RECORD.
    out += value.toString();
  }
}

template <class T>
std::string valueText(const T& value) {
  std::string out;
  appendValueText(out, value);
  return out;
}

namespace record_detail {

template <class R>
bool hidden(std::string_view field) {
  // The requires test makes kHiddenFields optional; a record without it hides nothing.
  if constexpr (requires { R::kHiddenFields; }) {
    for (std::string_view name : R::kHiddenFields) {
      if (name == field) return true;
    }
  }
  return false;
}

template <class R>
bool masked(std::string_view field) {
  // The same rule holds for kMaskedFields: without it, every field prints its value.
  if constexpr (requires { R::kMaskedFields; }) {
    for (std::string_view name : R::kMaskedFields) {
      if (name == field) return true;
    }
  }
  return false;
}

template <class Tuple, std::size_t... I>
bool fieldsEqual(const Tuple& a, const Tuple& b, std::index_sequence<I...>) {
  // Stops at the first differing field.
  return (valueEquals(std::get<I>(a), std::get<I>(b)) && ...);
}

}  // namespace record_detail

template <Record R>
bool recordEquals(const R& a, const R& b) {
  // Comparing an object with itself skips the field walk.
  if (&a == &b) return true;
  // fieldRefs ties const members, so the tuples hold references and no field is copied.
  auto fa = a.fieldRefs();
  auto fb = b.fieldRefs();
  return record_detail::fieldsEqual(fa, fb,
                                    std::make_index_sequence<std::tuple_size_v<decltype(fa)>>{});
}

template <Record R>
std::size_t recordHash(const R& record) {
  // The seed comes from the record name, so records of different types with equal fields start
  // from different seeds.
  std::size_t seed = std::hash<std::string_view>{}(R::kRecordName);
  std::apply([&](const auto&... field) { ((seed = record_detail::mix(seed, valueHash(field))), ...); },
             record.fieldRefs());
  return seed;
}

template <Record R>
std::string recordText(const R& record) {
  std::string out(R::kRecordName);
  out += '(';
  // i advances once per field. The comma fold runs left to right, so kFieldNames[i] always names
  // the field being printed.
  std::size_t i = 0;
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              std::string_view name = R::kFieldNames[i++];
              // A hidden field returns before the separator step, so it leaves no stray comma.
              if (record_detail::hidden<R>(name)) return;
              if (!first) out += ", ";
              first = false;
              out += name;
              out += ": ";
              if (record_detail::masked<R>(name)) {
                out += "***";
              } else {
                appendValueText(out, field);
              }
            }(),
            ...);
      },
      record.fieldRefs());
  out += ')';
  return out;
}

// A changed copy: copyWith(profile, [](auto& p) { p.label = "Home"; }).
template <Record R, class Change>
R copyWith(const R& record, Change&& change) {
  // The copy shares the original's List, Map and Set storage, so the change must assign new
  // collections rather than alter shared ones.
  R copy = record;
  std::forward<Change>(change)(copy);
  return copy;
}

}  // namespace zorvik

// Declares the value operations of a record; list every field in order.
#define ZORVIK_RECORD(Type, ...)                                                       \
  static constexpr std::string_view kRecordName = #Type;                               \
  static constexpr auto kFieldNames =                                                  \
      ::zorvik::enum_detail::splitNames<::zorvik::enum_detail::countNames(#__VA_ARGS__)>( \
          #__VA_ARGS__);                                                               \
  auto fieldRefs() const { return std::tie(__VA_ARGS__); }                             \
  friend bool operator==(const Type& a, const Type& b) { return ::zorvik::recordEquals(a, b); } \
  std::size_t hash() const { return ::zorvik::recordHash(*this); }                     \
  std::string toString() const { return ::zorvik::recordText(*this); }
