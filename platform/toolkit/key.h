// Keys tell the element tree which old element a new component continues.
// Local keys compare by value among siblings; a global key is unique in the
// whole tree, lets its element (and state) move to another parent within a
// frame, and gives access to the element and state from outside.
//
//   auto k = Key::value("row-3");
//   auto g = std::make_shared<GlobalKey>();
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace ui {

class Element;
class State;

class Key {
 public:
  virtual ~Key() = default;
  virtual bool equals(const Key& other) const = 0;
  virtual std::size_t hash() const = 0;
  virtual std::string describe() const = 0;

  static std::shared_ptr<const Key> value(std::string v);
  static std::shared_ptr<const Key> value(long long v);
  static std::shared_ptr<const Key> value(int v) { return value(static_cast<long long>(v)); }
  static std::shared_ptr<const Key> object(const void* identity);
  static std::shared_ptr<const Key> unique();
};

using KeyPtr = std::shared_ptr<const Key>;

inline bool keysEqual(const KeyPtr& a, const KeyPtr& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->equals(*b);
}

class GlobalKey : public Key {
 public:
  bool equals(const Key& other) const override { return this == &other; }
  std::size_t hash() const override { return std::hash<const void*>()(this); }
  std::string describe() const override;

  Element* currentElement() const { return element_; }
  Element* currentContext() const { return element_; }
  State* currentState() const;
  template <typename T>
  T* currentStateAs() const {
    return dynamic_cast<T*>(currentState());
  }

 private:
  friend class BuildOwner;
  mutable Element* element_ = nullptr;
};

}  // namespace ui
