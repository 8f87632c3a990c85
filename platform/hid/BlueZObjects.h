// BlueZ's object tree as read from D-Bus (ObjectManager's GetManagedObjects and InterfacesAdded):
// objects by path, their interfaces, and each interface's properties. Everything comes from
// another process, so every value is checked for its type on reading: a value of the wrong type
// reads as absent.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hid {

// A reference to a GVariant (sunk), released at the end.
class VariantRef {
 public:
  VariantRef() = default;
  explicit VariantRef(GVariant* v) : v_(v ? g_variant_ref_sink(v) : nullptr) {}
  // Takes a reference the caller owns.
  static VariantRef adopt(GVariant* v) {
    VariantRef r;
    r.v_ = v;
    return r;
  }
  VariantRef(const VariantRef& o) : v_(o.v_ ? g_variant_ref(o.v_) : nullptr) {}
  VariantRef& operator=(const VariantRef& o) {
    VariantRef copy(o);
    std::swap(v_, copy.v_);
    return *this;
  }
  ~VariantRef() {
    if (v_) g_variant_unref(v_);
  }
  GVariant* get() const { return v_; }
  explicit operator bool() const { return v_ != nullptr; }

 private:
  GVariant* v_ = nullptr;
};

using BlueZProperties = std::map<std::string, VariantRef>;
using BlueZInterfaces = std::map<std::string, BlueZProperties>;

class BlueZObjects {
 public:
  // Reads GetManagedObjects' reply ((a{oa{sa{sv}}})) or its inner dictionary; anything of
  // another type gives an empty tree.
  static BlueZObjects fromManagedObjects(GVariant* reply);

  // InterfacesAdded (o, a{sa{sv}}): adds or extends the object. False when malformed.
  bool addInterfaces(GVariant* signalParameters);
  // InterfacesRemoved (o, as): the removed interfaces' names, empty when malformed.
  std::vector<std::string> removeInterfaces(GVariant* signalParameters, std::string* path);
  // PropertiesChanged (s, a{sv}, as) on `path`: the interface whose properties changed, or none.
  std::optional<std::string> changeProperties(const std::string& path, GVariant* parameters);
  void clear() { objects_.clear(); }

  bool has(const std::string& path, const std::string& interface) const;
  // Paths of objects with the interface, in order.
  std::vector<std::string> pathsWith(const std::string& interface) const;
  const BlueZProperties* properties(const std::string& path, const std::string& interface) const;

  std::optional<bool> boolean(const std::string& path, const std::string& interface,
                              const std::string& name) const;
  // A string or an object path.
  std::optional<std::string> string(const std::string& path, const std::string& interface,
                                    const std::string& name) const;
  std::optional<std::vector<std::string>> strings(const std::string& path,
                                                  const std::string& interface,
                                                  const std::string& name) const;
  std::optional<std::vector<uint8_t>> bytes(const std::string& path, const std::string& interface,
                                            const std::string& name) const;

  // Typed readers for one value.
  static std::optional<bool> readBoolean(GVariant* v);
  static std::optional<std::string> readString(GVariant* v);
  static std::optional<std::vector<std::string>> readStrings(GVariant* v);
  static std::optional<std::vector<uint8_t>> readBytes(GVariant* v);

 private:
  GVariant* value(const std::string& path, const std::string& interface,
                  const std::string& name) const;
  // Merges an a{sa{sv}} into the object; false when of another type.
  bool mergeInterfaces(const std::string& path, GVariant* interfaces);
  static void mergeProperties(BlueZProperties& into, GVariant* properties);

  std::map<std::string, BlueZInterfaces> objects_;
};

}  // namespace hid
