/*
 * Presents the Bluetooth devices that BlueZ publishes on the system bus as peripherals, services,
 * characteristics and descriptors that report to delegates. The manager connects to the bus,
 * subscribes to BlueZ's signals and then loads a snapshot into objects_; later signals edit that
 * cache, and the state, the discoveries and the GATT objects are derived from it. Notifications
 * arrive through a socket per characteristic, or through signals as a fallback. Method calls to
 * BlueZ are asynchronous: their replies are dropped once the manager is closed or gone, and a
 * generation number lets a peripheral drop those of an earlier connection.
 */
#include "hid/BlueZCentralManager.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

namespace hid {
namespace {

// The bus name serves three ends: the destination of method calls, the sender that signals must
// come from, and the first argument that picks BlueZ out of the NameOwnerChanged signals.
constexpr char kBlueZ[] = "org.bluez";
constexpr char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kAdapter[] = "org.bluez.Adapter1";
constexpr char kDevice[] = "org.bluez.Device1";
constexpr char kGattService[] = "org.bluez.GattService1";
constexpr char kGattCharacteristic[] = "org.bluez.GattCharacteristic1";
constexpr char kGattDescriptor[] = "org.bluez.GattDescriptor1";

// Gives the D-Bus name when the error came from the other side, such as
// org.bluez.Error.AlreadyConnected. A local failure has no such name, so the GLib error domain
// stands in. Callers compare the result with D-Bus names, which a domain does not match; no error
// gives an empty string.
std::string remoteErrorName(GError* error) {
  if (!error) return {};
  if (gchar* name = g_dbus_error_get_remote_error(error)) {
    std::string out = name;
    g_free(name);
    return out;
  }
  return g_quark_to_string(error->domain);
}

// The value named `name` in a PropertiesChanged's changed dictionary, or null.
VariantRef changedValue(GVariant* parameters, const char* name) {
  // Checking the signature first keeps the child accessors below within bounds, since a signal's
  // sender decides what its body looks like.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return {};
  VariantRef changed = VariantRef::adopt(g_variant_get_child_value(parameters, 1));
  // No type is demanded here, so a value of an unexpected type is returned as it is. Callers pass
  // it through readBoolean or readBytes, which decide whether it can be used.
  return VariantRef::adopt(g_variant_lookup_value(changed.get(), name, nullptr));
}

std::string changedInterface(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return {};
  const gchar* interface = nullptr;
  // The "&s" format borrows the text from the variant; returning it makes the copy that outlives
  // the parameters.
  g_variant_get_child(parameters, 0, "&s", &interface);
  return interface;
}

// Tests for a true descendant, not just a shared prefix. With the parent /org/bluez/hci0/dev_A,
// the path /org/bluez/hci0/dev_A/service1 passes, while /org/bluez/hci0/dev_AB fails because a 'B'
// stands where the slash must be. The parent itself fails, and so does the parent with a bare
// slash at its end.
bool isUnder(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() + 1 && path.compare(0, parent.size(), parent) == 0 &&
         path[parent.size()] == '/';
}

// Copies the bytes into a floating variant. The container it is put into takes that reference, so
// the caller frees nothing and may drop its own bytes at once.
GVariant* bytesVariant(const BluetoothBytes& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A device as a peripheral

class BlueZPeripheral : public Peripheral {
 public:
  BlueZPeripheral(std::string identifier, std::string path,
                  std::weak_ptr<BlueZCentralManager> manager)
      : Peripheral(std::move(identifier)), path_(std::move(path)), manager_(std::move(manager)) {}
  ~BlueZPeripheral() override {
    closeSockets();
    if (connectCall_) {
      g_cancellable_cancel(connectCall_);
      g_object_unref(connectCall_);
    }
  }

  const std::string& path() const { return path_; }
  // Set by connectPeripheral and cleared by cancelPeripheralConnection or when the adapter leaves
  // the powered-on state. Losing the link does not clear it, so a device that comes back by itself
  // is reported as connected again.
  bool tracked = false;  // its connection is followed

  // Each connection (and each time between two) is a generation of its own. What an earlier one
  // deferred (an idle task, a reply) does nothing when it comes: the device may have gone and
  // come back at the same path, and its GATT objects are others now.
  void newGeneration() {
    // Losing a link and gaining the next one each add one. A read sent in generation 3 whose reply
    // comes after a loss (4) and a reconnection (5) compares 3 with 5 and is dropped.
    ++generation_;
    servicesWanted_ = false;
    answered_ = false;
    answeredPaths_.clear();
    // The task of the old generation may still be queued. Clearing the flag lets the new
    // generation queue its own; the old task leaves at its generation check, before it could touch
    // the flag.
    resolveScheduled_ = false;
    forgetObjects();
  }

  // An attempt gets a cancellable of its own so that it can be given up without disturbing the
  // manager's other calls. Ending the earlier attempt first means at most one Connect reply can
  // still be delivered.
  void beginConnect() {
    endConnect();
    connectCall_ = g_cancellable_new();
  }
  // Also used after an attempt has finished, where the cancel has no effect. While the call is
  // still out, its reply comes back as cancelled and callWithFds swallows it, so whoever ends an
  // attempt must set the state and tell the delegate itself.
  void endConnect() {
    if (!connectCall_) return;
    g_cancellable_cancel(connectCall_);
    g_object_unref(connectCall_);
    connectCall_ = nullptr;
  }
  GCancellable* connectCall() const { return connectCall_; }

  // The GATT objects made so far, by path; a reconnection starts anew.
  void forgetObjects() {
    closeSockets();
    services_.clear();
    characteristics_.clear();
    descriptors_.clear();
  }
  // A GATT object BlueZ removed: nothing made for it is used again, and the next answer to the
  // discovery is given even if an object comes back at the same path.
  void forgetObject(const std::string& path) {
    // Without its entry here, an AcquireNotify reply still on its way is taken as stale and its
    // descriptor is closed.
    acquiring_.erase(path);
    closeSocket(path);
    services_.erase(path);
    characteristics_.erase(path);
    descriptors_.erase(path);
    // Paths alone cannot show that an object was removed and added again: the list would equal
    // answeredPaths_ and resolveServices would stay silent.
    answered_ = false;
  }
  std::shared_ptr<Characteristic> characteristicAt(const std::string& path) const {
    auto found = characteristics_.find(path);
    return found == characteristics_.end() ? nullptr : found->second;
  }
  // Used to find the property watches to drop when a link ends. It reads characteristics_, so it
  // has to be called before newGeneration empties that map. Characteristics fed by a socket are
  // listed too; they have no watch, and unwatching them does nothing.
  std::vector<std::string> notifyingPaths() const {
    std::vector<std::string> out;
    for (const auto& [path, c] : characteristics_) {
      if (c->isNotifying()) out.push_back(path);
    }
    return out;
  }

  // Answers the discovery once BlueZ has resolved the services, from the GATT objects under the
  // device; again whenever they change while connected (objects that come after
  // ServicesResolved, or go and come back), never twice for the same objects.
  void scheduleResolve() {
    auto manager = manager_.lock();
    // One queued task serves a whole burst: ten objects added in a row set the flag once and lead
    // to one pass over the cache.
    if (!manager || manager->closed_ || !servicesWanted_ || resolveScheduled_) return;
    resolveScheduled_ = true;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    // The task holds the peripheral strongly, so it is still there when the idle source runs,
    // while later() itself holds the manager only weakly.
    manager->later([self, generation = generation_](BlueZCentralManager&) {
      if (self->generation_ != generation) return;
      self->resolveScheduled_ = false;
      self->resolveServices();
    });
  }

  void resolveServices() {
    auto manager = manager_.lock();
    // The conditions may come true in any order: the request, the connection and ServicesResolved.
    // Each of those events can schedule a pass, and a pass that comes too early simply leaves, to
    // be repeated by the next event.
    if (!manager || !servicesWanted_ || state() != PeripheralState::kConnected ||
        !manager->objects_.boolean(path_, kDevice, "ServicesResolved").value_or(false)) {
      return;
    }
    std::vector<std::string> paths;
    // Characteristics and descriptors count as well as services, so a descriptor that turns up
    // late changes the list and the delegate is told again, even though the services are the same.
    for (const char* interface : {kGattService, kGattCharacteristic, kGattDescriptor}) {
      for (const auto& path : manager->objects_.pathsWith(interface)) {
        if (isUnder(path, path_)) paths.push_back(path);
      }
    }
    if (answered_ && paths == answeredPaths_) return;
    answered_ = true;
    answeredPaths_ = std::move(paths);
    std::vector<std::shared_ptr<Service>> found;
    for (const auto& path : manager->objects_.pathsWith(kGattService)) {
      if (!isUnder(path, path_)) continue;
      auto uuid = BluetoothUUID::fromString(
          manager->objects_.string(path, kGattService, "UUID").value_or(""));
      if (!uuid.isValid()) continue;
      // An object made earlier in this generation is reused, so pointers the delegate already
      // holds stay the ones that owns() accepts. The map entry is created only after the UUID has
      // proved valid, which keeps null entries out.
      auto& service = services_[path];
      if (!service) {
        service = std::make_shared<Service>(uuid, path, std::static_pointer_cast<Peripheral>(
                                                            shared_from_this()));
      }
      found.push_back(service);
    }
    setServices(found);
    if (auto delegate = this->delegate()) delegate->didDiscoverServices(shared_from_this(), {});
  }

  // The list of UUIDs is not used to filter: all services with a valid UUID are reported. Clearing
  // answered_ makes an explicit request get an answer even if nothing has changed since the last
  // one.
  void discoverServices(const std::vector<BluetoothUUID>&) override {
    servicesWanted_ = true;
    answered_ = false;
    scheduleResolve();
  }

  void discoverCharacteristics(const std::vector<BluetoothUUID>&,
                               const std::shared_ptr<Service>& service) override {
    auto manager = manager_.lock();
    if (!manager || manager->closed_ || !owns(services_, *service)) return;
    std::vector<std::shared_ptr<Characteristic>> found;
    for (const auto& path : manager->objects_.pathsWith(kGattCharacteristic)) {
      // Characteristics are matched by the service path BlueZ gives in their Service property. One
      // without that property compares unequal and is left out.
      if (manager->objects_.string(path, kGattCharacteristic, "Service") != service->handle()) {
        continue;
      }
      auto uuid = BluetoothUUID::fromString(
          manager->objects_.string(path, kGattCharacteristic, "UUID").value_or(""));
      if (!uuid.isValid()) continue;
      auto& c = characteristics_[path];
      if (!c) c = std::make_shared<Characteristic>(uuid, path, service);
      found.push_back(c);
    }
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    // The answer is given from the main loop, after this call has returned, so a delegate may ask
    // for discovery from within a callback without being entered again. The objects were gathered
    // above; the generation check throws them away if the link has changed meanwhile.
    manager->later([self, service, found, generation = generation_](BlueZCentralManager&) {
      if (self->generation_ != generation) return;
      service->setCharacteristics(found);
      if (auto delegate = self->delegate()) {
        delegate->didDiscoverCharacteristicsForService(self, service, {});
      }
    });
  }

  void discoverDescriptorsForCharacteristic(
      const std::shared_ptr<Characteristic>& characteristic) override {
    auto manager = manager_.lock();
    // A characteristic of an earlier connection, or one BlueZ has removed, is ignored without any
    // callback.
    if (!manager || manager->closed_ || !owns(characteristics_, *characteristic)) return;
    std::vector<std::shared_ptr<Descriptor>> found;
    for (const auto& path : manager->objects_.pathsWith(kGattDescriptor)) {
      if (manager->objects_.string(path, kGattDescriptor, "Characteristic") !=
          characteristic->handle()) {
        continue;
      }
      auto uuid = BluetoothUUID::fromString(
          manager->objects_.string(path, kGattDescriptor, "UUID").value_or(""));
      if (!uuid.isValid()) continue;
      // Works as for characteristics: the object made for this path is kept, and only a new path
      // gets a new one.
      auto& d = descriptors_[path];
      if (!d) d = std::make_shared<Descriptor>(uuid, path, characteristic);
      found.push_back(d);
    }
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    manager->later([self, characteristic, found, generation = generation_](BlueZCentralManager&) {
      if (self->generation_ != generation) return;
      characteristic->setDescriptors(found);
      if (auto delegate = self->delegate()) {
        delegate->didDiscoverDescriptorsForCharacteristic(self, characteristic, {});
      }
    });
  }

  void readValueForDescriptor(const std::shared_ptr<Descriptor>& descriptor) override {
    auto manager = manager_.lock();
    if (!manager || manager->closed_ || !owns(descriptors_, *descriptor)) return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    manager->call(
        descriptor->handle(), kGattDescriptor, "ReadValue",
        g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        G_VARIANT_TYPE("(ay)"),
        [self, descriptor, generation = generation_](BlueZCentralManager&, GVariant* reply,
                                                     GError* error) {
          // Two checks, since a descriptor can go while the link stays: the generation covers the
          // connection and owns() covers the single object.
          if (self->generation_ != generation || !self->owns(self->descriptors_, *descriptor)) {
            return;
          }
          OptionalError failure;
          if (reply) {
            VariantRef value = VariantRef::adopt(g_variant_get_child_value(reply, 0));
            descriptor->setValue(BlueZObjects::readBytes(value.get()));
          } else {
            // The descriptor keeps its former value on failure, and the delegate gets the error in
            // its place.
            failure = BluetoothError{remoteErrorName(error), error ? error->message : ""};
          }
          if (auto delegate = self->delegate()) {
            delegate->didUpdateValueForDescriptor(self, descriptor, failure);
          }
        });
  }

  void writeValue(const BluetoothBytes& value,
                  const std::shared_ptr<Characteristic>& characteristic, WriteType type) override {
    auto manager = manager_.lock();
    if (!manager || manager->closed_ || !owns(characteristics_, *characteristic)) return;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    // BlueZ takes the kind of write as an option: "command" is sent without waiting for the device
    // to acknowledge it, "request" asks for a response.
    g_variant_builder_add(&options, "{sv}", "type",
                          g_variant_new_string(type == WriteType::kWithoutResponse ? "command"
                                                                                   : "request"));
    // The builder and the floating byte array are both used up by g_variant_new. The reply is
    // ignored, so the delegate hears neither of success nor of failure.
    manager->call(characteristic->handle(), kGattCharacteristic, "WriteValue",
                  g_variant_new("(@aya{sv})", bytesVariant(value), &options), nullptr,
                  [](BlueZCentralManager&, GVariant*, GError*) {});
  }

  // Notifications come through a socket BlueZ hands over (AcquireNotify): one read per report on
  // the main loop, no D-Bus message per report. Where BlueZ refuses it (an older BlueZ, another
  // client holding it), StartNotify and the characteristic's Value signals instead.
  void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic) override {
    auto manager = manager_.lock();
    if (!manager || manager->closed_ || !owns(characteristics_, *characteristic)) return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    const std::string& path = characteristic->handle();
    if (!enabled) {
      // Forgets a call still out, so that its reply closes the descriptor it brings instead of
      // turning notifications on again.
      acquiring_.erase(path);
      if (closeSocket(path)) {
        // Closing the socket is how BlueZ is told; nothing answers it.
        characteristic->setNotifying(false);
        // The state is already changed, but the delegate hears of it from the main loop, as it
        // would have from a reply.
        manager->later([self, characteristic](BlueZCentralManager&) {
          if (auto delegate = self->delegate()) {
            delegate->didUpdateNotificationStateForCharacteristic(self, characteristic, {});
          }
        });
        return;
      }
      // No socket was open, so notifications either run through signals or were never granted;
      // StopNotify covers both, and its reply tells the delegate.
      startNotify(*manager, characteristic, false);
      return;
    }
    // Already receiving through a socket: nothing is sent, and the delegate is not called.
    if (sockets_.count(path)) return;
    // The generation cannot tell two requests on one link apart; the token can. After on (token
    // 1), off and on again (token 2), the first reply finds 2 pending and closes its descriptor,
    // while the second matches and is used.
    const uint64_t token = ++acquireTokens_;
    acquiring_[path] = token;
    manager->callWithFds(
        path, kGattCharacteristic, "AcquireNotify",
        g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        G_VARIANT_TYPE("(hq)"),
        [self, characteristic, token, generation = generation_](
            BlueZCentralManager& manager, GVariant* reply, GUnixFDList* fds, GError* error) {
          const std::string& path = characteristic->handle();
          // This code owns the descriptor from here on, so it has to end up either closed or in
          // watchSocket, whichever way the callback leaves.
          const int fd = reply ? receivedFd(reply, fds) : -1;
          auto pending = self->acquiring_.find(path);
          if (self->generation_ != generation || pending == self->acquiring_.end() ||
              pending->second != token || self->characteristicAt(path) != characteristic) {
            // Turned off, or the link went, while the call was out.
            if (fd >= 0) ::close(fd);
            return;
          }
          self->acquiring_.erase(pending);
          if (fd < 0) {
            // Both a refusal and a reply without a usable descriptor end here. The delegate is not
            // told of it: it hears once, from the reply to StartNotify.
            manager.log("notification socket refused, using signals",
                        error ? error->message : "no descriptor in the reply");
            self->startNotify(manager, characteristic, true);
            return;
          }
          // The socket is registered before the delegate is called, so a delegate that turns
          // notifications off right away finds a socket to close.
          self->watchSocket(manager, path, fd);
          characteristic->setNotifying(true);
          if (auto delegate = self->delegate()) {
            delegate->didUpdateNotificationStateForCharacteristic(self, characteristic, {});
          }
        });
  }

  // Closes every notification socket (BlueZ takes the closing as the end of notifications).
  void closeSockets() {
    // Replies still out must not open sockets after this, so the pending requests are dropped
    // along with the open ones.
    acquiring_.clear();
    while (!sockets_.empty()) closeSocket(sockets_.begin()->first);
  }

 private:
  // Owns the descriptor and one reference to the source. The source does not close the descriptor
  // by itself, so closeSocket releases both.
  struct Socket {
    int fd = -1;
    GSource* source = nullptr;
  };
  // What the source's callback is given. The peripheral is held weakly, since a source in the main
  // context would otherwise keep it alive for as long as the socket is open.
  struct SocketWatch {
    std::weak_ptr<BlueZPeripheral> peripheral;
    std::string path;
  };

  // Whether `object` is the one made for its path in this generation (and BlueZ still has it).
  template <typename T>
  static bool owns(const std::map<std::string, std::shared_ptr<T>>& made, const T& object) {
    // Compares the objects and not just their paths: after a reconnection a new object may stand
    // at the same path, and the old one must not act on it.
    auto found = made.find(object.handle());
    return found != made.end() && found->second.get() == &object;
  }

  // The descriptor a reply of type (hq) names, duplicated for us; -1 if it names none.
  static int receivedFd(GVariant* reply, GUnixFDList* fds) {
    if (!fds || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(hq)"))) return -1;
    gint32 index = -1;
    guint16 mtu = 0;
    g_variant_get(reply, "(hq)", &index, &mtu);
    // The "h" in the reply is an index into the list of descriptors sent along, not a descriptor.
    // With one descriptor in the list only index 0 passes.
    if (index < 0 || index >= g_unix_fd_list_get_length(fds)) return -1;
    // The list closes its own descriptors when callWithFds releases it, so only the duplicate made
    // here survives the reply.
    return g_unix_fd_list_get(fds, index, nullptr);
  }

  void startNotify(BlueZCentralManager& manager, const std::shared_ptr<Characteristic>& characteristic,
                   bool enabled) {
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    const std::string& path = characteristic->handle();
    // The watch is set up before the request, so the first value BlueZ signals after StartNotify
    // is not missed.
    if (enabled) manager.watchProperties(path);
    manager.call(
        path, kGattCharacteristic, enabled ? "StartNotify" : "StopNotify", nullptr, nullptr,
        [self, characteristic, enabled, generation = generation_](BlueZCentralManager&,
                                                                  GVariant* reply, GError* error) {
          // A reply from before a reconnection must not mark the characteristic as notifying, nor
          // reach the delegate.
          if (self->generation_ != generation) return;
          OptionalError failure;
          if (reply) {
            characteristic->setNotifying(enabled);
          } else {
            failure = BluetoothError{remoteErrorName(error), error ? error->message : ""};
          }
          if (auto delegate = self->delegate()) {
            delegate->didUpdateNotificationStateForCharacteristic(self, characteristic, failure);
          }
        });
    if (!enabled) {
      // Takes effect without waiting for the reply: a value that arrives in between is already
      // ignored. The delegate is told only when the reply comes, with the error if BlueZ refused.
      characteristic->setNotifying(false);
      manager.unwatchProperties(path);
    }
  }

  void watchSocket(BlueZCentralManager& manager, const std::string& path, int fd) {
    // Keeps to one socket per path; overwriting the entry below would otherwise leak the former
    // descriptor and its source.
    closeSocket(path);
    g_unix_set_fd_nonblocking(fd, TRUE, nullptr);
    // Hang-ups and errors are asked for along with data, because readSocket relies on the
    // condition to tell an empty report from the end.
    GSource* source = g_unix_fd_source_new(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    GUnixFDSourceFunc readable = [](gint fd, GIOCondition condition, gpointer user) -> gboolean {
      auto* watch = static_cast<SocketWatch*>(user);
      auto self = watch->peripheral.lock();
      // Locking keeps the peripheral alive during the read, even if a delegate lets go of the last
      // other reference. When it is already gone the source removes itself.
      return self && self->readSocket(watch->path, fd, condition) ? G_SOURCE_CONTINUE
                                                                  : G_SOURCE_REMOVE;
    };
    // The source's real callback signature differs from GSourceFunc, which is why the pointer is
    // cast. GLib deletes the SocketWatch through the last argument once the source is done with
    // it.
    g_source_set_callback(
        source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(readable)),
        new SocketWatch{std::static_pointer_cast<BlueZPeripheral>(shared_from_this()), path},
        [](gpointer user) { delete static_cast<SocketWatch*>(user); });
    g_source_attach(source, manager.context_);
    sockets_[path] = Socket{fd, source};
  }

  // False once the source is to go.
  bool closeSocket(const std::string& path) {
    auto found = sockets_.find(path);
    if (found == sockets_.end()) return false;
    // The source goes before the descriptor is closed; otherwise the main loop could still poll a
    // number that has been closed or given to another file.
    g_source_destroy(found->second.source);
    g_source_unref(found->second.source);
    ::close(found->second.fd);
    // closeSockets passes the map's own key as the path, so the path must not be read after this
    // erase.
    sockets_.erase(found);
    return true;
  }

  // Reads every report waiting; false when the socket is gone (closed here, or hung up).
  //
  // Each datagram is one value, an empty one included, so a read of 0 bytes is no end of file
  // here: only the source's condition tells that BlueZ hung up.
  bool readSocket(const std::string& path, int fd, GIOCondition condition) {
    auto manager = manager_.lock();
    if (!manager || manager->closed_) return false;
    const bool hungUp = (condition & (G_IO_HUP | G_IO_ERR)) != 0;
    // The largest attribute value plus room to see a longer one as such.
    uint8_t buffer[520];
    for (;;) {
      auto found = sockets_.find(path);
      // A delegate called further down may turn notifications off, which closes this socket.
      // Looking it up before each read keeps the loop off a closed or replaced descriptor.
      if (found == sockets_.end() || found->second.fd != fd) return false;
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      // All that was waiting has been read. For example, two reports are delivered by two turns of
      // the loop, and the third turn gets EAGAIN and keeps the source. After a hang-up no more can
      // come, so the same error ends the loop below.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !hungUp) return true;
      // Past a hang-up, reads give 0 for ever: whatever was sent before it is read, then it ends.
      if (n < 0 || (n == 0 && hungUp)) break;
      auto characteristic = characteristicAt(path);
      // Reports for a characteristic that is not notifying are still taken off the socket, only
      // not delivered.
      if (characteristic && characteristic->isNotifying()) {
        characteristic->assignValue(buffer, size_t(n));
        if (auto delegate = this->delegate()) {
          delegate->didUpdateValueForCharacteristic(shared_from_this(), characteristic,
                                                    std::nullopt);
        }
      }
      // A hang-up that came after the poll would read as endless empty values: the next poll
      // tells.
      if (n == 0) return true;
    }
    // BlueZ hangs up when the link goes: the device is gone, whatever signal follows.
    closeSocket(path);
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    // The Connected signal that comes later finds the state already kDisconnected, so the delegate
    // hears of the loss once.
    if (state() == PeripheralState::kConnected && tracked) {
      manager->deviceLost(self, false);
    } else if (auto c = characteristicAt(path)) {
      c->setNotifying(false);
    }
    return false;
  }

  std::string path_;
  // Weak because the manager owns the peripherals: a strong reference back would keep both alive
  // for ever.
  std::weak_ptr<BlueZCentralManager> manager_;
  GCancellable* connectCall_ = nullptr;
  // These three maps decide which GATT objects are current. An object handed out earlier may live
  // on with its holder, but once it is out of its map the requests made with it are ignored.
  std::map<std::string, std::shared_ptr<Service>> services_;
  std::map<std::string, std::shared_ptr<Characteristic>> characteristics_;
  std::map<std::string, std::shared_ptr<Descriptor>> descriptors_;
  std::map<std::string, Socket> sockets_;       // by characteristic path
  std::map<std::string, uint64_t> acquiring_;  // AcquireNotify calls out, by characteristic path
  // Never set back, not even by a new generation, so a token is not used twice in a peripheral's
  // life.
  uint64_t acquireTokens_ = 0;
  uint64_t generation_ = 0;
  bool servicesWanted_ = false;  // discoverServices was asked in this generation
  bool resolveScheduled_ = false;
  bool answered_ = false;
  std::vector<std::string> answeredPaths_;  // the GATT objects the last answer came from
};

// ---------------------------------------------------------------------------------------------
// Plumbing

struct BlueZCentralManager::Call {
  // Travels with a call that is out. The weak reference lets the manager be destroyed meanwhile;
  // the reply then finds no one and is dropped.
  std::weak_ptr<BlueZCentralManager> self;
  FdReply reply;
};

std::shared_ptr<BlueZCentralManager> BlueZCentralManager::create(
    const std::weak_ptr<CentralManagerDelegate>& delegate, std::optional<std::string> address) {
  std::string resolved;
  if (address) {
    resolved = *address;
  } else {
    GError* error = nullptr;
    gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (system) resolved = system;
    g_free(system);
    if (error) g_error_free(error);
  }
  // begin() hands out weak_from_this(), which is empty until a shared_ptr owns the object, so it
  // cannot be called from the constructor. The delegate is called from the main loop and not
  // before create has returned.
  std::shared_ptr<BlueZCentralManager> central(new BlueZCentralManager(delegate, resolved));
  central->begin();
  return central;
}

BlueZCentralManager::BlueZCentralManager(const std::weak_ptr<CentralManagerDelegate>& delegate,
                                         std::string address)
    : delegate_(delegate),
      address_(std::move(address)),
      context_(g_main_context_ref_thread_default()),
      cancellable_(g_cancellable_new()) {}

BlueZCentralManager::~BlueZCentralManager() {
  close();
  g_object_unref(cancellable_);
  g_main_context_unref(context_);
}

void BlueZCentralManager::log(const std::string& cause, const std::string& detail) {
  // Each cause is written once in the manager's life, whatever its detail, so an adapter switched
  // off ten times gives one line.
  if (!causes_.insert(cause).second) return;
  // The system's own texts run to hundreds of characters (a refusal quotes the bus's rules):
  // only when asked for.
  std::string line = "farview: bluetooth: " + cause;
  if (logsErrorDetail() && !detail.empty()) line += ": " + detail;
  logged_.push_back(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void BlueZCentralManager::begin() {
  if (address_.empty()) {
    log("no system bus", "no address for it");
    later([](BlueZCentralManager& self) { self.setState(CentralManagerState::kUnsupported); });
    return;
  }
  // The pending connection holds a weak reference on the heap; the callback takes it into a
  // unique_ptr, which frees it on each way out.
  auto* data = new std::weak_ptr<BlueZCentralManager>(weak_from_this());
  g_dbus_connection_new_for_address(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_,
      [](GObject*, GAsyncResult* result, gpointer user) {
        std::unique_ptr<std::weak_ptr<BlueZCentralManager>> weak(
            static_cast<std::weak_ptr<BlueZCentralManager>*>(user));
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        auto self = weak->lock();
        if (!self || self->closed_) {
          // The connection may be established although its owner has closed or gone: nobody else
          // holds it then, so it is closed and released here.
          if (connection) {
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
          }
          if (error) g_error_free(error);
          return;
        }
        if (!connection) {
          self->log("no system bus", error ? error->message : "");
          if (error) g_error_free(error);
          self->setState(CentralManagerState::kUnsupported);
          return;
        }
        // Hands over the reference from the finish call; close() releases it.
        self->connected(connection);
      },
      data);
}

void BlueZCentralManager::call(const std::string& path, const char* interface, const char* method,
                               GVariant* parameters, const GVariantType* replyType, Reply reply,
                               GCancellable* cancellable, int timeoutMs) {
  callWithFds(
      path, interface, method, parameters, replyType,
      [reply = std::move(reply)](BlueZCentralManager& self, GVariant* value, GUnixFDList*,
                                 GError* error) { reply(self, value, error); },
      cancellable, timeoutMs);
}

void BlueZCentralManager::callWithFds(const std::string& path, const char* interface,
                                      const char* method, GVariant* parameters,
                                      const GVariantType* replyType, FdReply reply,
                                      GCancellable* cancellable, int timeoutMs) {
  // Nothing is sent and the reply is not called, so no caller may count on hearing back. The
  // parameters usually arrive with a floating reference that no one would take; sinking and
  // dropping it frees them.
  if (!connection_ || closed_) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  auto* data = new Call{weak_from_this(), std::move(reply)};
  g_dbus_connection_call_with_unix_fd_list(
      connection_, kBlueZ, path.c_str(), interface, method, parameters, replyType,
      G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, cancellable ? cancellable : cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer user) {
        std::unique_ptr<Call> call(static_cast<Call*>(user));
        GError* error = nullptr;
        GUnixFDList* fds = nullptr;
        GVariant* value = g_dbus_connection_call_with_unix_fd_list_finish(
            G_DBUS_CONNECTION(source), &fds, result, &error);
        auto self = call->self.lock();
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        // A reply handler can rely on a manager that is open and on a call that was not cancelled.
        // It borrows the value, the list and the error, which are released right after, so
        // anything kept for longer must be copied or referenced.
        if (self && !self->closed_ && !cancelled) call->reply(*self, value, fds, error);
        if (fds) g_object_unref(fds);
        if (value) g_variant_unref(value);
        if (error) g_error_free(error);
      },
      data);
}

namespace {

// Lives as long as its signal subscription: GLib deletes it through the function given when
// subscribing, after the subscription is removed.
struct Subscription {
  std::weak_ptr<BlueZCentralManager> self;
  std::function<void(BlueZCentralManager&, const std::string&, GVariant*)> handler;
};

}  // namespace

unsigned BlueZCentralManager::subscribe(const char* sender, const char* interface,
                                        const char* member, const char* path, const char* arg0,
                                        void (BlueZCentralManager::*handler)(const std::string&,
                                                                             GVariant*)) {
  // The member function pointer is wrapped so that a single static callback can serve handlers of
  // the same signature. As with calls, a signal for a closed or destroyed manager goes no further.
  auto* data = new Subscription{weak_from_this(), [handler](BlueZCentralManager& self,
                                                            const std::string& p, GVariant* v) {
                                  (self.*handler)(p, v);
                                }};
  const unsigned id = g_dbus_connection_signal_subscribe(
      connection_, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* objectPath, const gchar*, const gchar*,
         GVariant* parameters, gpointer user) {
        auto* subscription = static_cast<Subscription*>(user);
        auto self = subscription->self.lock();
        if (self && !self->closed_) subscription->handler(*self, objectPath, parameters);
      },
      data, [](gpointer user) { delete static_cast<Subscription*>(user); });
  return id;
}

void BlueZCentralManager::unsubscribe(unsigned id) {
  // Zero stands for no subscription, which lets callers pass std::exchange(scanWatch_, 0) without
  // looking first.
  if (connection_ && id) g_dbus_connection_signal_unsubscribe(connection_, id);
}

// Runs a task on a later turn of the main loop, once. Idle sources come after those of default
// priority, so signals already waiting are normally handled first. A task is skipped, though still
// freed, if the manager has closed by then.
void BlueZCentralManager::later(std::function<void(BlueZCentralManager&)> task) {
  struct Task {
    std::weak_ptr<BlueZCentralManager> self;
    std::function<void(BlueZCentralManager&)> run;
  };
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer user) -> gboolean {
        auto* task = static_cast<Task*>(user);
        auto self = task->self.lock();
        if (self && !self->closed_) task->run(*self);
        return G_SOURCE_REMOVE;
      },
      new Task{weak_from_this(), std::move(task)}, [](gpointer user) { delete static_cast<Task*>(user); });
  g_source_attach(source, context_);
  // The context now holds the source; returning G_SOURCE_REMOVE lets it go after the one run.
  g_source_unref(source);
}

void BlueZCentralManager::watchProperties(const std::string& path) {
  // There is one watch per path and no count of its users: asking twice subscribes once, and the
  // first unwatchProperties ends it.
  if (!connection_ || propertyWatches_.count(path)) return;
  propertyWatches_[path] = subscribe(kBlueZ, kProperties, "PropertiesChanged", path.c_str(),
                                     nullptr, &BlueZCentralManager::onPropertiesChanged);
}

void BlueZCentralManager::unwatchProperties(const std::string& path) {
  auto found = propertyWatches_.find(path);
  if (found == propertyWatches_.end()) return;
  unsubscribe(found->second);
  propertyWatches_.erase(found);
}

void BlueZCentralManager::close() {
  if (closed_) return;
  // Set before anything else, since the steps below may set off callbacks and these check it. From
  // here on callWithFds sends nothing more.
  closed_ = true;
  delegate_.reset();
  g_cancellable_cancel(cancellable_);
  for (auto& [path, peripheral] : peripherals_) {
    // Connect calls have cancellables of their own, so cancelling the manager's does not reach
    // them.
    peripheral->endConnect();
    peripheral->closeSockets();
  }
  if (connection_) {
    for (unsigned id : subscriptions_) unsubscribe(id);
    for (auto& [path, id] : propertyWatches_) unsubscribe(id);
    unsubscribe(std::exchange(scanWatch_, 0));
    // What was asked last (StopNotify, StopDiscovery) leaves before the connection goes; its
    // closing then ends whatever BlueZ still keeps for us.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
    // unsubscribe needs the connection, so it is cleared only after the subscriptions have been
    // removed.
    connection_ = nullptr;
  }
  subscriptions_.clear();
  propertyWatches_.clear();
  peripherals_.clear();
}

// ---------------------------------------------------------------------------------------------
// The service and its adapter

void BlueZCentralManager::connected(GDBusConnection* connection) {
  connection_ = connection;
  // The subscriptions come before the snapshot is requested. In the other order, an object added
  // between BlueZ's reply and the subscription would stay unknown.
  subscriptions_.push_back(subscribe("org.freedesktop.DBus", "org.freedesktop.DBus",
                                     "NameOwnerChanged", "/org/freedesktop/DBus", kBlueZ,
                                     &BlueZCentralManager::onNameOwnerChanged));
  subscriptions_.push_back(subscribe(kBlueZ, kObjectManager, "InterfacesAdded", "/", nullptr,
                                     &BlueZCentralManager::onInterfacesAdded));
  subscriptions_.push_back(subscribe(kBlueZ, kObjectManager, "InterfacesRemoved", "/", nullptr,
                                     &BlueZCentralManager::onInterfacesRemoved));
  loadObjects();
}

void BlueZCentralManager::loadObjects() {
  // Only the newest request may fill the cache. If BlueZ restarts while one is out, the number
  // moves on, and neither the old snapshot nor its error touches the new state.
  const uint64_t generation = ++loadGeneration_;
  call("/", kObjectManager, "GetManagedObjects", nullptr, nullptr,
       [generation](BlueZCentralManager& self, GVariant* reply, GError* error) {
         if (generation != self.loadGeneration_) return;
         if (reply) {
           self.objectsLoaded(reply);
         } else {
           self.unavailable(error, "GetManagedObjects");
         }
       });
}

void BlueZCentralManager::unavailable(GError* error, const char* what) {
  const std::string name = remoteErrorName(error);
  if (name == "org.freedesktop.DBus.Error.AccessDenied") {
    // The service may well be running; it is the bus that refuses, so the state says unauthorized
    // rather than unsupported.
    log("access to org.bluez denied by the system bus's policy", error ? error->message : "");
    setState(CentralManagerState::kUnauthorized);
    return;
  }
  serviceRunning_ = false;
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    log("BlueZ is not running (no org.bluez on the system bus)");
  } else {
    log(std::string("BlueZ did not answer ") + what + " (" + (name.empty() ? "no error" : name) +
            ")",
        error ? error->message : "");
  }
  // Not final: when BlueZ appears on the bus, onNameOwnerChanged loads the objects and the state
  // is worked out anew.
  setState(CentralManagerState::kUnsupported);
}

void BlueZCentralManager::objectsLoaded(GVariant* reply) {
  serviceRunning_ = true;
  // Replaces the whole cache, so nothing from an earlier snapshot survives. The state is derived
  // only after that.
  objects_ = BlueZObjects::fromManagedObjects(reply);
  updateState();
}

// Derives the state from the cache: no service or no adapter is unsupported, and otherwise Powered
// decides, with a missing value read as off. It can be called after any change, as setState
// ignores a state that is already set.
void BlueZCentralManager::updateState() {
  if (!serviceRunning_) {
    setState(CentralManagerState::kUnsupported);
    return;
  }
  std::string adapter;
  // The first adapter listed is used. When it is removed, the next call takes another one if there
  // is any, and the property watch moves with it.
  for (const auto& path : objects_.pathsWith(kAdapter)) {
    adapter = path;
    break;
  }
  if (adapter != adapter_) {
    if (!adapter_.empty()) unwatchProperties(adapter_);
    adapter_ = adapter;
    if (!adapter_.empty()) watchProperties(adapter_);
  }
  if (adapter_.empty()) {
    log("no Bluetooth adapter");
    setState(CentralManagerState::kUnsupported);
    return;
  }
  if (objects_.boolean(adapter_, kAdapter, "Powered").value_or(false)) {
    setState(CentralManagerState::kPoweredOn);
  } else {
    log("the Bluetooth adapter is off");
    setState(CentralManagerState::kPoweredOff);
  }
}

void BlueZCentralManager::setState(CentralManagerState state) {
  if (state == state_) return;
  state_ = state;
  if (state != CentralManagerState::kPoweredOn) {
    // Nothing of the last power cycle goes on.
    scanning_ = false;
    unsubscribe(std::exchange(scanWatch_, 0));
    reported_.clear();
    // These peripherals are marked disconnected without a call to didDisconnectPeripheral; the
    // delegate learns of it from the state update. That update comes last, so the delegate finds
    // everything already reset.
    for (auto& [path, peripheral] : peripherals_) {
      peripheral->endConnect();
      peripheral->tracked = false;
      peripheral->setState(PeripheralState::kDisconnected);
      peripheral->newGeneration();
    }
  }
  if (auto delegate = delegate_.lock()) delegate->centralManagerDidUpdateState(*this);
}

void BlueZCentralManager::onNameOwnerChanged(const std::string&, GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const gchar* oldOwner = nullptr;
  const gchar* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", nullptr, &oldOwner, &newOwner);
  // A new owner straight after the old one is a BlueZ that knows nothing of ours either.
  if (*oldOwner) {
    ++loadGeneration_;
    serviceRunning_ = false;
    // A copy: a delegate may close this central while it hears of a loss.
    const auto peripherals = peripherals_;
    for (const auto& [path, peripheral] : peripherals) {
      // Losses are told before updateState, because setState would quietly mark the peripherals as
      // disconnected and untracked, leaving no loss to report.
      if (!closed_ && peripheral->tracked) deviceLost(peripheral, true);
    }
    if (closed_) return;
    objects_.clear();
    if (!*newOwner) log("BlueZ is not running (no org.bluez on the system bus)");
    updateState();
  }
  if (*newOwner) loadObjects();
}

void BlueZCentralManager::onInterfacesAdded(const std::string&, GVariant* parameters) {
  // Before the snapshot has arrived there is nothing to add to: what BlueZ announces ahead of its
  // reply is contained in that reply.
  if (!serviceRunning_ || !objects_.addInterfaces(parameters)) return;
  const gchar* path = nullptr;
  g_variant_get_child(parameters, 0, "&o", &path);
  if (objects_.has(path, kAdapter)) updateState();
  if (objects_.has(path, kDevice) && scanning_) reportDiscoveries();
  // New GATT objects lead to another look at the services of the tracked device above them;
  // scheduleResolve leaves if discovery was not asked for.
  if (objects_.has(path, kGattService) || objects_.has(path, kGattCharacteristic) ||
      objects_.has(path, kGattDescriptor)) {
    for (auto& [devicePath, peripheral] : peripherals_) {
      if (isUnder(path, devicePath) && peripheral->tracked) peripheral->scheduleResolve();
    }
  }
}

void BlueZCentralManager::onInterfacesRemoved(const std::string&, GVariant* parameters) {
  std::string path;
  // The cache is changed first, so updateState below no longer sees an adapter that has just gone.
  const auto removed = objects_.removeInterfaces(parameters, &path);
  for (const auto& interface : removed) {
    if (interface == kGattService || interface == kGattCharacteristic ||
        interface == kGattDescriptor) {
      unwatchProperties(path);
      for (auto& [devicePath, peripheral] : peripherals_) {
        if (isUnder(path, devicePath)) peripheral->forgetObject(path);
      }
    }
    if (interface == kAdapter && path == adapter_) updateState();
    if (interface == kDevice) {
      // Lets the device be reported again if it comes back during a scan.
      reported_.erase(path);
      auto found = peripherals_.find(path);
      if (found != peripherals_.end() && found->second->tracked) deviceLost(found->second, true);
    }
  }
}

void BlueZCentralManager::onPropertiesChanged(const std::string& path, GVariant* parameters) {
  // Comes first because updateState and the scheduled discovery read the cache and not this
  // signal.
  objects_.changeProperties(path, parameters);
  const std::string interface = changedInterface(parameters);
  if (interface == kAdapter && path == adapter_) {
    // A Powered that is no boolean is no change.
    if (BlueZObjects::readBoolean(changedValue(parameters, "Powered").get())) updateState();
    return;
  }
  if (interface == kDevice) {
    // A device no longer there (a reply to an earlier question) changes nothing.
    if (!objects_.has(path, kDevice)) return;
    auto found = peripherals_.find(path);
    if (found == peripherals_.end() || !found->second->tracked) return;
    // This copy keeps the peripheral alive if a delegate closes the manager during the calls
    // below, since closing empties peripherals_.
    auto peripheral = found->second;
    if (auto connected = BlueZObjects::readBoolean(changedValue(parameters, "Connected").get())) {
      // Covers kConnecting too: when this signal overtakes the reply to Connect, deviceConnected
      // cancels that call, and when the reply came first the state is already kConnected. Either
      // way the delegate hears once.
      if (*connected && peripheral->state() != PeripheralState::kConnected) {
        // Whoever connected it (BlueZ reconnects bonded mice by itself).
        deviceConnected(peripheral);
      } else if (!*connected && peripheral->state() == PeripheralState::kConnected) {
        deviceLost(peripheral, false);
        return;
      }
    }
    // Looked at after Connected, because deviceConnected starts a new generation. If one signal
    // carries both and the delegate asks for services on connecting, the request has already
    // queued a pass and this adds no second one.
    auto resolved = BlueZObjects::readBoolean(changedValue(parameters, "ServicesResolved").get());
    if (resolved.value_or(false)) peripheral->scheduleResolve();
    return;
  }
  if (interface == kGattCharacteristic) {
    // Values of characteristics come this way only when the socket was refused and startNotify set
    // up a watch. A change without a Value, such as one of Notifying, ends here.
    auto value = BlueZObjects::readBytes(changedValue(parameters, "Value").get());
    if (!value) return;
    for (auto& [devicePath, peripheral] : peripherals_) {
      if (!isUnder(path, devicePath)) continue;
      auto characteristic = peripheral->characteristicAt(path);
      if (!characteristic || !characteristic->isNotifying()) return;
      characteristic->setValue(std::move(value));
      if (auto delegate = peripheral->delegate()) {
        delegate->didUpdateValueForCharacteristic(peripheral, characteristic, std::nullopt);
      }
      return;
    }
  }
}

void BlueZCentralManager::onScannedDeviceChanged(const std::string& path, GVariant* parameters) {
  // Also for watched devices: a watch made while this signal was on its way never sees it, and
  // applying a change twice is harmless.
  objects_.changeProperties(path, parameters);
  // Frequent changes such as signal strength have no bearing on whether a device offers the wanted
  // services, so they do not cause a pass over all devices.
  if (scanning_ && changedValue(parameters, "UUIDs")) reportDiscoveries();
}

// ---------------------------------------------------------------------------------------------
// Devices

std::shared_ptr<BlueZPeripheral> BlueZCentralManager::peripheralFor(const std::string& path) {
  // One object per path, kept until the manager closes even if the device goes. connectPeripheral
  // depends on that, as it recognizes a peripheral by its pointer. The address becomes the
  // identifier, or the path where BlueZ gives none.
  auto& peripheral = peripherals_[path];
  if (!peripheral) {
    peripheral = std::make_shared<BlueZPeripheral>(
        objects_.string(path, kDevice, "Address").value_or(path), path, weak_from_this());
    if (auto name = objects_.string(path, kDevice, "Name")) peripheral->setName(*name);
  }
  return peripheral;
}

bool BlueZCentralManager::offers(const std::string& devicePath,
                                 const std::vector<BluetoothUUID>& services) const {
  // An empty list asks for nothing in particular, so it matches all devices.
  if (services.empty()) return true;
  auto matches = [&](const std::string& text) {
    auto uuid = BluetoothUUID::fromString(text);
    return std::find(services.begin(), services.end(), uuid) != services.end();
  };
  for (const auto& text : objects_.strings(devicePath, kDevice, "UUIDs").value_or(
           std::vector<std::string>{})) {
    if (matches(text)) return true;
  }
  // The advertised or cached UUIDs may lack a service that BlueZ has already published as an
  // object, so those objects are searched as well.
  for (const auto& path : objects_.pathsWith(kGattService)) {
    if (isUnder(path, devicePath) && matches(objects_.string(path, kGattService, "UUID").value_or(""))) {
      return true;
    }
  }
  return false;
}

std::vector<std::shared_ptr<Peripheral>> BlueZCentralManager::retrieveConnectedPeripheralsWithServices(
    const std::vector<BluetoothUUID>& services) {
  std::vector<std::shared_ptr<Peripheral>> out;
  if (closed_ || state_ != CentralManagerState::kPoweredOn) return out;
  for (const auto& path : objects_.pathsWith(kDevice)) {
    // A device known to another adapter is left out, since the state here speaks for adapter_
    // alone.
    if (objects_.string(path, kDevice, "Adapter") != adapter_) continue;
    if (!objects_.boolean(path, kDevice, "Connected").value_or(false)) continue;
    if (offers(path, services)) out.push_back(peripheralFor(path));
  }
  return out;
}

void BlueZCentralManager::scanForPeripheralsWithServices(
    const std::vector<BluetoothUUID>& services) {
  if (closed_ || state_ != CentralManagerState::kPoweredOn) return;
  scanServices_ = services;
  scanning_ = true;
  // Scanning again while a scan runs replaces the wanted services but keeps this watch. It names
  // no path: the first argument limits it to changes of devices, wherever they are.
  if (!scanWatch_) {
    scanWatch_ = subscribe(kBlueZ, kProperties, "PropertiesChanged", nullptr, kDevice,
                           &BlueZCentralManager::onScannedDeviceChanged);
  }
  startDiscovery();
  // Devices BlueZ already knows bring no InterfacesAdded, so the cache is gone through once. It
  // happens later, so the delegate is not called from within the request.
  later([](BlueZCentralManager& self) { self.reportDiscoveries(); });
}

void BlueZCentralManager::startDiscovery() {
  GVariantBuilder uuids;
  g_variant_builder_init(&uuids, G_VARIANT_TYPE("as"));
  for (const auto& uuid : scanServices_) g_variant_builder_add(&uuids, "s", uuid.string().c_str());
  GVariantBuilder filter;
  g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&filter, "{sv}", "UUIDs", g_variant_builder_end(&uuids));
  g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
  const std::string adapter = adapter_;
  // Sent ahead of StartDiscovery, and the bus keeps the order of messages, so the filter is in
  // place when discovery begins. A refused filter is only logged: reportDiscoveries checks the
  // services itself.
  call(adapter, kAdapter, "SetDiscoveryFilter", g_variant_new("(a{sv})", &filter), nullptr,
       [](BlueZCentralManager& self, GVariant*, GError* error) {
         if (error) self.log("discovery filter refused", error->message);
       });
  call(adapter, kAdapter, "StartDiscovery", nullptr, nullptr,
       [](BlueZCentralManager& self, GVariant*, GError* error) {
         // Mice the system has connected still work without a scan.
         if (error) self.log("discovery refused", error->message);
       });
}

void BlueZCentralManager::stopScan() {
  if (!scanning_) return;
  scanning_ = false;
  // The flag and the watch go at once, without waiting for BlueZ to answer, so no further device
  // is reported.
  unsubscribe(std::exchange(scanWatch_, 0));
  call(adapter_, kAdapter, "StopDiscovery", nullptr, nullptr,
       [](BlueZCentralManager&, GVariant*, GError*) {});
}

void BlueZCentralManager::reportDiscoveries() {
  if (!scanning_) return;
  for (const auto& path : objects_.pathsWith(kDevice)) {
    // scanning_ is tested for each device because the delegate may stop the scan from within
    // didDiscoverPeripheral.
    if (!scanning_ || reported_.count(path)) continue;
    if (objects_.string(path, kDevice, "Adapter") != adapter_ || !offers(path, scanServices_)) {
      continue;
    }
    // Noted before the delegate is called, so a nested pass does not report the device twice. The
    // mark stays until BlueZ removes the device or the adapter leaves the powered-on state.
    reported_.insert(path);
    auto peripheral = peripheralFor(path);
    if (auto delegate = delegate_.lock()) delegate->didDiscoverPeripheral(*this, peripheral);
  }
}

void BlueZCentralManager::connectPeripheral(const std::shared_ptr<Peripheral>& p) {
  if (closed_ || state_ != CentralManagerState::kPoweredOn) return;
  // Only peripherals this manager made are accepted, and a foreign one is ignored without a
  // callback. The search also recovers the concrete type from the base pointer.
  auto found = std::find_if(peripherals_.begin(), peripherals_.end(),
                            [&](const auto& entry) { return entry.second.get() == p.get(); });
  if (found == peripherals_.end()) return;
  auto peripheral = found->second;
  peripheral->tracked = true;
  watchProperties(peripheral->path());
  // Asked for after the watch is in place: what changed before the watch is in the reply, and what
  // changes later comes as a signal. A device the system has already connected is recognized this
  // way too.
  refreshDevice(peripheral->path());
  if (peripheral->state() == PeripheralState::kConnected) return;
  peripheral->setState(PeripheralState::kConnecting);
  peripheral->beginConnect();
  call(
      peripheral->path(), kDevice, "Connect", nullptr, nullptr,
      [peripheral](BlueZCentralManager& self, GVariant* reply, GError* error) {
        // The attempt may have been settled meanwhile, by a signal, a removal or a cancellation.
        // The reply then has nothing left to decide.
        if (peripheral->state() != PeripheralState::kConnecting || !peripheral->tracked) return;
        peripheral->endConnect();
        const std::string name = remoteErrorName(error);
        // For the caller a link that already exists is as good as a new one, so this error counts
        // as success.
        if (reply || name == "org.bluez.Error.AlreadyConnected") {
          self.deviceConnected(peripheral);
          return;
        }
        peripheral->setState(PeripheralState::kDisconnected);
        if (auto delegate = self.delegate_.lock()) {
          delegate->didFailToConnectPeripheral(self, peripheral,
                                               BluetoothError{name, error ? error->message : ""});
        }
      },
      peripheral->connectCall());
}

void BlueZCentralManager::refreshDevice(const std::string& path) {
  call(path, kProperties, "GetAll", g_variant_new("(s)", kDevice), G_VARIANT_TYPE("(a{sv})"),
       [path](BlueZCentralManager& self, GVariant* reply, GError*) {
         if (!reply) return;  // gone: its removal says so
         // Taken as a change of everything, as if BlueZ had just announced it.
         VariantRef properties = VariantRef::adopt(g_variant_get_child_value(reply, 0));
         // Shaped like the body of a PropertiesChanged signal, with no invalidated names, so that
         // connection and discovery are handled by the same code as for a real change.
         VariantRef change(g_variant_new("(s@a{sv}@as)", kDevice, properties.get(),
                                         g_variant_new_strv(nullptr, 0)));
         self.onPropertiesChanged(path, change.get());
       });
}

// Only this side lets go: BlueZ is not asked to disconnect, and no delegate is called. The state
// is set before newGeneration closes the sockets, and the notifying paths are read before it
// forgets them.
void BlueZCentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral>& p) {
  for (auto& [path, peripheral] : peripherals_) {
    if (peripheral.get() != p.get()) continue;
    peripheral->endConnect();
    peripheral->tracked = false;
    peripheral->setState(PeripheralState::kDisconnected);
    for (const auto& c : peripheral->notifyingPaths()) unwatchProperties(c);
    unwatchProperties(path);
    peripheral->newGeneration();
  }
}

void BlueZCentralManager::deviceConnected(const std::shared_ptr<BlueZPeripheral>& peripheral) {
  // Cancels a Connect call that is still out, so its reply cannot report the connection a second
  // time.
  peripheral->endConnect();
  // Comes before the delegate is told: a discovery requested from didConnectPeripheral would
  // otherwise be wiped out together with the old generation.
  peripheral->newGeneration();
  peripheral->setState(PeripheralState::kConnected);
  if (auto delegate = delegate_.lock()) delegate->didConnectPeripheral(*this, peripheral);
}

void BlueZCentralManager::deviceLost(const std::shared_ptr<BlueZPeripheral>& peripheral,
                                     bool removed) {
  // Kept before it is overwritten, since it decides which callback is due: a loss if the device
  // was connected, a failed attempt if it was connecting, none if it was neither.
  const PeripheralState was = peripheral->state();
  peripheral->endConnect();
  peripheral->setState(PeripheralState::kDisconnected);
  for (const auto& c : peripheral->notifyingPaths()) unwatchProperties(c);
  auto delegate = delegate_.lock();
  if (was == PeripheralState::kConnected) {
    if (delegate) {
      delegate->didDisconnectPeripheral(
          *this, peripheral,
          removed ? OptionalError(BluetoothError{"org.bluez.Error.DoesNotExist", "device removed"})
                  : std::nullopt);
    }
  } else if (was == PeripheralState::kConnecting && delegate) {
    // An attempt under way is ended from here only when the device or BlueZ itself has gone,
    // because the other callers act on connected peripherals alone. That is why the error can be
    // fixed.
    delegate->didFailToConnectPeripheral(
        *this, peripheral, BluetoothError{"org.bluez.Error.DoesNotExist", "device removed"});
  }
  // Its GATT objects and what it still had under way go with the link: a new connection makes
  // new ones.
  peripheral->newGeneration();
}

}  // namespace hid
