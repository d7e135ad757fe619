/*
 * Implements the concrete key kinds behind the Key factories: string and integer values, object
 * identity, and a key unique to its own instance, plus the GlobalKey lookups. Each equals casts
 * the other key to its own class, so keys of different kinds never match: Key::value("3") and
 * Key::value(3) differ. Each hash is taken from the same field that equals compares, so keys that
 * are equal also hash equally.
 */
#include "platform/toolkit/key.h"

#include <atomic>
#include <cstdio>

#include "platform/toolkit/element.h"

namespace ui {

namespace {

class StringKey final : public Key {
 public:
  explicit StringKey(std::string v) : v_(std::move(v)) {}
  bool equals(const Key& o) const override {
    auto* k = dynamic_cast<const StringKey*>(&o);
    return k && k->v_ == v_;
  }
  std::size_t hash() const override { return std::hash<std::string>()(v_); }
  std::string describe() const override { return "[<'" + v_ + "'>]"; }

 private:
  std::string v_;
};

class IntKey final : public Key {
 public:
  explicit IntKey(long long v) : v_(v) {}
  bool equals(const Key& o) const override {
    auto* k = dynamic_cast<const IntKey*>(&o);
    return k && k->v_ == v_;
  }
  std::size_t hash() const override { return std::hash<long long>()(v_); }
  std::string describe() const override { return "[<" + std::to_string(v_) + ">]"; }

 private:
  long long v_;
};

// Compares the pointer only; what it points to is never read.
class ObjectKey final : public Key {
 public:
  explicit ObjectKey(const void* p) : p_(p) {}
  bool equals(const Key& o) const override {
    auto* k = dynamic_cast<const ObjectKey*>(&o);
    return k && k->p_ == p_;
  }
  std::size_t hash() const override { return std::hash<const void*>()(p_); }
  std::string describe() const override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%p]", p_);
    return buf;
  }

 private:
  const void* p_;
};

class UniqueKey final : public Key {
 public:
  // Equal only to the very same instance, so two calls to Key::unique() never match.
  bool equals(const Key& o) const override { return this == &o; }
  std::size_t hash() const override { return std::hash<const void*>()(this); }
  std::string describe() const override { return "[#unique]"; }
};

}  // namespace

KeyPtr Key::value(std::string v) { return std::make_shared<StringKey>(std::move(v)); }
KeyPtr Key::value(long long v) { return std::make_shared<IntKey>(v); }
KeyPtr Key::object(const void* identity) { return std::make_shared<ObjectKey>(identity); }
KeyPtr Key::unique() { return std::make_shared<UniqueKey>(); }

// Prints the key's own address, the same identity that equals and hash use.
std::string GlobalKey::describe() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[GlobalKey %p]", static_cast<const void*>(this));
  return buf;
}

// Null when no element is attached or when the element is not a StatefulElement.
State* GlobalKey::currentState() const {
  auto* e = dynamic_cast<StatefulElement*>(element_);
  return e ? &e->state() : nullptr;
}

}  // namespace ui
