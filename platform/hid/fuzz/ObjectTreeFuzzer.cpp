// Fuzz target for BlueZ's object tree as another process sends it: any bytes read as an untrusted
// GetManagedObjects reply, InterfacesAdded and PropertiesChanged. Nothing may crash, and every
// typed read gives a value of its type or nothing.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hid/BlueZObjects.h"

namespace {

GVariant* untrusted(const char* type, const uint8_t* data, size_t size) {
  // A copy the variant owns: GVariant reads the bytes lazily.
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE(type), bytes, FALSE);
  g_bytes_unref(bytes);
  return g_variant_ref_sink(v);
}

void readEverything(const hid::BlueZObjects& tree) {
  for (const char* interface :
       {"org.bluez.Adapter1", "org.bluez.Device1", "org.bluez.GattService1",
        "org.bluez.GattCharacteristic1", "org.bluez.GattDescriptor1"}) {
    for (const auto& path : tree.pathsWith(interface)) {
      const auto* properties = tree.properties(path, interface);
      if (!properties) std::abort();
      for (const auto& [name, value] : *properties) {
        (void)tree.boolean(path, interface, name);
        (void)tree.string(path, interface, name);
        (void)tree.strings(path, interface, name);
        if (auto bytes = tree.bytes(path, interface, name)) (void)bytes->size();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GVariant* reply = untrusted("(a{oa{sa{sv}}})", data, size);
  auto tree = hid::BlueZObjects::fromManagedObjects(reply);
  readEverything(tree);
  g_variant_unref(reply);

  GVariant* added = untrusted("(oa{sa{sv}})", data, size);
  tree.addInterfaces(added);
  g_variant_unref(added);
  GVariant* changed = untrusted("(sa{sv}as)", data, size);
  for (const auto& path : tree.pathsWith("org.bluez.Device1")) tree.changeProperties(path, changed);
  g_variant_unref(changed);
  GVariant* removed = untrusted("(oas)", data, size);
  std::string path;
  tree.removeInterfaces(removed, &path);
  g_variant_unref(removed);
  readEverything(tree);
  return 0;
}
