/*
 * Keeps an in-memory copy of BlueZ's D-Bus objects, a map from path to interface to property, and
 * answers typed lookups from it. fromManagedObjects fills a tree from a whole reply, and
 * addInterfaces, changeProperties and removeInterfaces then keep it in step with signals. The
 * shape of a message is checked before it is unpacked, since GLib requires the format string to
 * fit the value. The type of a single property is checked later, when a read function is asked for
 * it, so a value of the wrong type can sit in the tree and still read as absent.
 */
#include "hid/BlueZObjects.h"

namespace hid {

// Takes the reply's one-element tuple or the bare dictionary and brings both to the dictionary
// before the loop. Null or another type gives an empty tree, not an error.
BlueZObjects BlueZObjects::fromManagedObjects(GVariant* reply) {
  BlueZObjects tree;
  if (!reply) return tree;
  VariantRef inner;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{oa{sa{sv}}})"))) {
    inner = VariantRef::adopt(g_variant_get_child_value(reply, 0));
  } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("a{oa{sa{sv}}}"))) {
    // The caller keeps its own reference, so one is added for `inner` to release. The child value
    // above comes with a new reference already.
    inner = VariantRef::adopt(g_variant_ref(reply));
  } else {
    return tree;
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, inner.get());
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  // "&o" lends the path out of the dictionary, so it is not freed, while "@" hands over a new
  // reference to the interfaces, which the loop drops.
  while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    tree.mergeInterfaces(path, interfaces);
    g_variant_unref(interfaces);
  }
  return tree;
}

// Overwrites properties of the same name and leaves the others, as a change signal lists just part
// of them. `properties` has to be an a{sv}, which the callers have checked.
void BlueZObjects::mergeProperties(BlueZProperties& into, GVariant* properties) {
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    // "v" unpacks the variant and returns the value inside with a new reference. The map takes
    // that one over, so there is no unref here.
    into[name] = VariantRef::adopt(value);
  }
}

bool BlueZObjects::mergeInterfaces(const std::string& path, GVariant* interfaces) {
  if (!g_variant_is_of_type(interfaces, G_VARIANT_TYPE("a{sa{sv}}"))) return false;
  GVariantIter iter;
  g_variant_iter_init(&iter, interfaces);
  const gchar* name = nullptr;
  GVariant* properties = nullptr;
  // Comes after the type check, so a malformed value leaves no empty object behind.
  auto& object = objects_[path];
  while (g_variant_iter_next(&iter, "{&s@a{sv}}", &name, &properties)) {
    // The index creates the interface even when it has no properties, so has() finds it all the
    // same.
    mergeProperties(object[name], properties);
    g_variant_unref(properties);
  }
  return true;
}

bool BlueZObjects::addInterfaces(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sa{sv}})"))) {
    return false;
  }
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  g_variant_get(parameters, "(&o@a{sa{sv}})", &path, &interfaces);
  const bool ok = mergeInterfaces(path, interfaces);
  g_variant_unref(interfaces);
  return ok;
}

// Gives the names as the signal lists them, whether or not the tree held them. `*path` is written
// once the shape has been checked, so a malformed signal leaves it as it was.
std::vector<std::string> BlueZObjects::removeInterfaces(GVariant* parameters, std::string* path) {
  std::vector<std::string> removed;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oas)"))) return removed;
  const gchar* objectPath = nullptr;
  GVariantIter* names = nullptr;
  g_variant_get(parameters, "(&oas)", &objectPath, &names);
  *path = objectPath;
  gchar* name = nullptr;
  auto found = objects_.find(*path);
  while (g_variant_iter_next(names, "s", &name)) {
    removed.emplace_back(name);
    if (found != objects_.end()) found->second.erase(name);
    // A plain "s" makes a copy for each name, which has to be freed, unlike the borrowed "&s".
    g_free(name);
  }
  g_variant_iter_free(names);
  // An object that has lost its last interface is dropped. This waits until after the loop, which
  // still uses `found`.
  if (found != objects_.end() && found->second.empty()) objects_.erase(found);
  return removed;
}

std::optional<std::string> BlueZObjects::changeProperties(const std::string& path,
                                                          GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
    return std::nullopt;
  }
  const gchar* interface = nullptr;
  GVariant* changed = nullptr;
  GVariantIter* invalidated = nullptr;
  g_variant_get(parameters, "(&s@a{sv}as)", &interface, &changed, &invalidated);
  std::optional<std::string> result;
  // Looked up without creating: a change for an unknown path gives no result and adds no object.
  // An interface unknown on a known object is created just below.
  auto object = objects_.find(path);
  if (object != objects_.end()) {
    auto& properties = object->second[interface];
    mergeProperties(properties, changed);
    gchar* name = nullptr;
    while (g_variant_iter_next(invalidated, "s", &name)) {
      // An invalidated property has changed without its new value being sent, so the old one goes
      // and reads as absent until a value arrives.
      properties.erase(name);
      g_free(name);
    }
    result = interface;
  }
  g_variant_unref(changed);
  g_variant_iter_free(invalidated);
  return result;
}

bool BlueZObjects::has(const std::string& path, const std::string& interface) const {
  auto object = objects_.find(path);
  return object != objects_.end() && object->second.count(interface);
}

// The map is sorted, so the paths come in string order: "/org/bluez/hci0" before
// "/org/bluez/hci0/dev_1".
std::vector<std::string> BlueZObjects::pathsWith(const std::string& interface) const {
  std::vector<std::string> paths;
  for (const auto& [path, interfaces] : objects_) {
    if (interfaces.count(interface)) paths.push_back(path);
  }
  return paths;
}

// The pointer leads into the map: it survives additions, but not the removal of the interface or
// the object, nor clear().
const BlueZProperties* BlueZObjects::properties(const std::string& path,
                                                const std::string& interface) const {
  auto object = objects_.find(path);
  if (object == objects_.end()) return nullptr;
  auto found = object->second.find(interface);
  return found == object->second.end() ? nullptr : &found->second;
}

// The result is borrowed from the tree, and null if the object, the interface or the property is
// missing.
GVariant* BlueZObjects::value(const std::string& path, const std::string& interface,
                              const std::string& name) const {
  const BlueZProperties* props = properties(path, interface);
  if (!props) return nullptr;
  auto found = props->find(name);
  return found == props->end() ? nullptr : found->second.get();
}

// Three outcomes: true, false and none. A caller that tests just the optional would take a stored
// false for a yes.
std::optional<bool> BlueZObjects::readBoolean(GVariant* v) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(v) != FALSE;
}

// Object paths are accepted too, because properties such as a device's Adapter have that type.
std::optional<std::string> BlueZObjects::readString(GVariant* v) {
  if (!v || !(g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ||
              g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))) {
    return std::nullopt;
  }
  return std::string(g_variant_get_string(v, nullptr));
}

// An empty array gives an empty list, which is not the same as none.
std::optional<std::vector<std::string>> BlueZObjects::readStrings(GVariant* v) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) return std::nullopt;
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, v);
  const gchar* s = nullptr;
  while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
  return out;
}

std::optional<std::vector<uint8_t>> BlueZObjects::readBytes(GVariant* v) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) return std::nullopt;
  gsize size = 0;
  // The last argument is the size of one element, so `size` counts bytes; an empty array gives 0
  // and an empty vector.
  const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(v, &size, 1));
  return std::vector<uint8_t>(data, data + size);
}

// A missing property arrives at the reader as null and gives none, just as a wrong type does, so
// the caller can't tell the two apart. The three lookups below work the same way.
std::optional<bool> BlueZObjects::boolean(const std::string& path, const std::string& interface,
                                          const std::string& name) const {
  return readBoolean(value(path, interface, name));
}

std::optional<std::string> BlueZObjects::string(const std::string& path,
                                                const std::string& interface,
                                                const std::string& name) const {
  return readString(value(path, interface, name));
}

std::optional<std::vector<std::string>> BlueZObjects::strings(const std::string& path,
                                                              const std::string& interface,
                                                              const std::string& name) const {
  return readStrings(value(path, interface, name));
}

std::optional<std::vector<uint8_t>> BlueZObjects::bytes(const std::string& path,
                                                        const std::string& interface,
                                                        const std::string& name) const {
  return readBytes(value(path, interface, name));
}

}  // namespace hid
