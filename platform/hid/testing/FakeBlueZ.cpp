/*
 * Builds a private D-Bus world in which python3-dbusmock plays BlueZ, so a test can drive a
 * Bluetooth client without hardware. The constructor checks the tools, starts dbus-daemon, reads
 * the address it prints, connects to it and then starts the mock against the same address. After
 * that the helpers turn their arguments into GVariant values, many by way of GVariant text, and
 * send them through callMock, which blocks for the answer. The first failure stays in error_ and
 * keeps ok() false. The destructor closes the connection before it ends the two child processes.
 */
#include "hid/testing/FakeBlueZ.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace hid::testing {
namespace {

// An absolute path, since spawn uses execv, which does not search PATH.
constexpr char kDaemon[] = "/usr/bin/dbus-daemon";
// Debian's interpreter: a python3 earlier on PATH may lack the dbus module.
constexpr char kPython[] = "/usr/bin/python3";
// The constructor looks for this path to tell whether the package is installed, which avoids
// starting Python just to find out.
constexpr char kMockModule[] = "/usr/lib/python3/dist-packages/dbusmock";
// dbusmock's control interface, used to change objects and read their call logs. The bluez5
// template's own calls, such as AddAdapter, go to org.bluez.Mock instead.
constexpr char kMockInterface[] = "org.freedesktop.DBus.Mock";
// Goes into both the device's UUIDs and the GATT service's UUID, so a client finds the same
// service by either route.
constexpr char kVendorService[] = "2b080000-bdb5-f6eb-24ae-9d6ab282ab63";

// Returns the child's pid, or -1 when fork fails, which end() ignores. A negative stdoutFd or a
// null busAddress leaves that part of the child as inherited. argv[0] must be a full path.
pid_t spawn(const std::vector<std::string>& argv, int stdoutFd, const char* busAddress) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // dup2 clears close-on-exec on the copy, so the child keeps its stdout while the O_CLOEXEC
  // originals close at execv.
  if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
  if (busAddress) setenv("DBUS_SESSION_BUS_ADDRESS", busAddress, 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails. _exit skips the parent's atexit handlers and stdio buffers,
  // which the forked child has copies of.
  _exit(127);
}

// SIGKILL cannot be caught, so the waitpid that reaps the child does not hang on a handler.
// Resetting pid to -1 lets the destructor call this again after stopMock() without touching a pid
// the system may have reused.
void end(pid_t& pid) {
  // This guard matters: kill with -1 would signal every process the user may signal, and with 0
  // the whole process group.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Adds quotes but escapes nothing, so the text must hold no single quote or backslash: a quote
// would end the GVariant string early.
std::string literal(const std::string& text) { return "'" + text + "'"; }

// The mock characteristic's notification socket, in dbusmock's Python (no single quotes: the code
// goes into GVariant text).
constexpr char kAcquireNotify[] =
    "import socket\n"
    "if getattr(self, \"notify_socket\", None): self.notify_socket.close()\n"
    "mine, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)\n"
    "self.notify_socket = mine\n"
    "ret = (dbus.types.UnixFd(theirs.fileno()), dbus.UInt16(23))\n"
    "theirs.close()\n";
// Through the socket while one is out, else as BlueZ without one: the Value property.
constexpr char kNotify[] =
    "s = getattr(self, \"notify_socket\", None)\n"
    "if s is None:\n"
    "    self.UpdateProperties(\"org.bluez.GattCharacteristic1\", "
    "{\"Value\": dbus.Array(args[0], signature=\"y\")})\n"
    "else:\n"
    "    try:\n"
    "        s.send(bytes(args[0]))\n"
    "    except OSError:\n"
    "        pass\n";
// The link going: BlueZ hangs the socket up.
constexpr char kDropNotify[] =
    "s = getattr(self, \"notify_socket\", None)\n"
    "if s is not None: s.close()\n"
    "self.notify_socket = None\n";
// True when no socket is out or its other end was closed.
constexpr char kNotifyReleased[] =
    "import socket\n"
    "s = getattr(self, \"notify_socket\", None)\n"
    "try:\n"
    "    ret = s is None or s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == bytes()\n"
    "except BlockingIOError:\n"
    "    ret = False\n"
    "except OSError:\n"
    "    ret = True\n";

}  // namespace

// The condition is tested before the clock, so one that already holds succeeds even with zero
// seconds. It is tested again after each iteration of the context, so done should be cheap and
// free of side effects.
bool pumpContextUntil(GMainContext* context, const std::function<bool()>& done, double seconds) {
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (!done()) {
    const gint64 now = g_get_monotonic_time();
    // The division rounds down, and the extra millisecond stops an early wake: with 1500 µs left
    // the timer is 2 ms, with 400 µs left it is 1 ms rather than 0, which would spin.
    if (now >= deadline) return false;
    // Wakes the iteration at the deadline if nothing else does.
    GSource* timeout = g_timeout_source_new(static_cast<guint>((deadline - now) / 1000 + 1));
    g_source_set_callback(timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr,
                          nullptr);
    g_source_attach(timeout, context);
    g_main_context_iteration(context, TRUE);
    // Another event may have ended the iteration first, and without this each turn would leave one
    // more timer on the context. If the timer did fire, destroying it again does nothing, and the
    // reference still held keeps the pointer valid.
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
  return true;
}

// Each step returns at the first failure and leaves the later members at their defaults, which the
// destructor accepts. Tests must therefore check ok() before using the object.
FakeBlueZ::FakeBlueZ(Options options) {
  if (access(kDaemon, X_OK) != 0) {
    fail("dbus-daemon is missing: install the Debian package dbus-daemon");
    return;
  }
  if (access(kPython, X_OK) != 0 || !std::filesystem::exists(kMockModule)) {
    fail("python3-dbusmock is missing: install the Debian package python3-dbusmock");
    return;
  }
  if (!startDaemon(options.denyBlueZ)) return;
  GError* error = nullptr;
  // A connection of its own rather than GLib's shared one, so closing it in the destructor affects
  // no other user. The message-bus flag makes GLib say Hello to the daemon, which it needs before
  // it routes calls.
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    fail(std::string("cannot reach the private bus: ") + (error ? error->message : ""));
    if (error) g_error_free(error);
    return;
  }
  if (options.startMock) startMock();
}

FakeBlueZ::~FakeBlueZ() {
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  // The mock goes before the daemon it is connected to. Either pid may be -1 here, after an early
  // failure or stopMock().
  end(mock_);
  end(daemon_);
  if (!configFile_.empty()) std::filesystem::remove(configFile_);
}

void FakeBlueZ::fail(const std::string& message) {
  // Keeps the first message, since later failures often follow from it. Nothing resets error_, so
  // one failed call leaves ok() false for the object's lifetime.
  if (error_.empty()) error_ = message;
}

bool FakeBlueZ::startDaemon(bool deny) {
  // With --nofork the pid from spawn is the daemon itself; a daemon that forked away would escape
  // end().
  std::vector<std::string> argv = {kDaemon, "--session", "--nofork", "--print-address"};
  if (deny) {
    char name[] = "/tmp/farview-bus-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      fail("cannot write a bus configuration");
      return false;
    }
    ::close(fd);
    // Remembered before the file is written, so the destructor removes it even if the daemon does
    // not start. mkstemp has already created it, and the stream reopens it by name.
    configFile_ = name;
    std::ofstream(configFile_)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "<policy context=\"mandatory\"><deny send_destination=\"org.bluez\"/></policy>"
           "</busconfig>\n";
    // The mandatory policy is applied after the default one, so its deny wins over the general
    // allow. It covers sending to org.bluez but not owning the name, so the mock can still start.
    argv = {kDaemon, "--config-file=" + configFile_, "--nofork", "--print-address"};
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    fail("no pipe for dbus-daemon");
    return false;
  }
  // The parent then closes its own write end; otherwise a daemon that died early would give no end
  // of file and the loop below would wait out its deadline.
  daemon_ = spawn(argv, out[1], nullptr);
  ::close(out[1]);
  // The address is the first line it prints.
  std::string line;
  // One 10 s budget for the whole line, not for each read: the time left is worked out afresh on
  // every turn, as the address may arrive in pieces.
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (line.find('\n') == std::string::npos) {
    const int left = static_cast<int>((deadline - g_get_monotonic_time()) / 1000);
    pollfd p{out[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // Timeout, poll or read error and end of file all leave the loop the same way, so the missing
  // newline is what marks failure. daemon_ stays set for the destructor to end.
  if (line.find('\n') == std::string::npos) {
    fail("dbus-daemon printed no address");
    return false;
  }
  address_ = line.substr(0, line.find('\n'));
  return true;
}

bool FakeBlueZ::startMock() {
  if (!connection_) return false;
  // Watched before asking, so that an owner arriving in between is not missed.
  GMainContext* context = g_main_context_new();
  // GDBus delivers a signal to the context that was thread-default when it was subscribed. A
  // private one lets the wait below run without dispatching the test's own sources.
  g_main_context_push_thread_default(context);
  bool owned = false;
  // The org.bluez argument filters on the signal's first argument, so other names appearing on the
  // bus do not set the flag.
  const unsigned id = g_dbus_connection_signal_subscribe(
      connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", "org.bluez", G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         gpointer user) { *static_cast<bool*>(user) = true; },
      &owned, nullptr);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // --session makes dbusmock use the bus address that spawn puts in the child's environment. Its
  // stdout goes to /dev/null, while stderr stays visible for diagnosis.
  mock_ = spawn({kPython, "-m", "dbusmock", "--session", "-t", "bluez5"}, devNull,
                address_.c_str());
  ::close(devNull);
  const bool ok = pumpContextUntil(context, [&] { return owned; }, 10);
  // Must happen before owned goes out of scope, because the callback writes through its address.
  g_dbus_connection_signal_unsubscribe(connection_, id);
  g_main_context_pop_thread_default(context);
  // Lets the unsubscription's clean-up run before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);
  if (!ok) fail("python3-dbusmock did not take org.bluez within 10 s");
  return ok;
}

void FakeBlueZ::stopMock() { end(mock_); }

// Takes over a floating parameters value, as g_variant_new returns. On success with a reply
// pointer the caller owns *reply and must unref it; on failure *reply is left untouched, so
// callers start it at null.
bool FakeBlueZ::callMock(const std::string& path, const char* interface, const char* method,
                         GVariant* parameters, GVariant** reply) {
  if (!connection_) {
    // The call that would have consumed the floating value is not made here, so it is sunk and
    // released by hand.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return false;
  }
  GError* error = nullptr;
  GVariant* result =
      g_dbus_connection_call_sync(connection_, "org.bluez", path.c_str(), interface, method,
                                  parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                  &error);
  if (!result) {
    fail(std::string(method) + " failed: " + (error ? error->message : ""));
    if (error) g_error_free(error);
    return false;
  }
  if (reply) {
    *reply = result;
  } else {
    g_variant_unref(result);
  }
  return true;
}

namespace {

// No type is passed in, so the text must settle its own: an empty {} or [] needs a prefix such as
// @a{sv}. Bad text aborts, since a null result would look to callMock like a call without
// arguments.
GVariant* parse(const std::string& text) {
  GError* error = nullptr;
  GVariant* v = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, &error);
  if (!v) {
    g_printerr("FakeBlueZ: cannot parse %s: %s\n", text.c_str(), error ? error->message : "");
    if (error) g_error_free(error);
    std::abort();
  }
  return v;
}

// Consumes the reply, whatever its type. The &s string points into the reply, so it is copied
// before the unref. A null reply or another type gives an empty string.
std::string firstString(GVariant* reply) {
  std::string out;
  if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
    const gchar* s = nullptr;
    g_variant_get(reply, "(&s)", &s);
    out = s;
  }
  if (reply) g_variant_unref(reply);
  return out;
}

}  // namespace

std::string FakeBlueZ::addAdapter(const std::string& name) {
  GVariant* reply = nullptr;
  if (!callMock("/", "org.bluez.Mock", "AddAdapter",
                g_variant_new("(ss)", name.c_str(), "farview-test"), &reply)) {
    return {};
  }
  return firstString(reply);
}

bool FakeBlueZ::removeAdapter(const std::string& name) {
  return callMock("/", "org.bluez.Mock", "RemoveAdapter", g_variant_new("(s)", name.c_str()));
}

// An empty path means failure, which addMouse tests for.
std::string FakeBlueZ::addDevice(const std::string& adapter, const std::string& address,
                                 const std::string& alias) {
  GVariant* reply = nullptr;
  if (!callMock("/", "org.bluez.Mock", "AddDevice",
                g_variant_new("(sss)", adapter.c_str(), address.c_str(), alias.c_str()),
                &reply)) {
    return {};
  }
  return firstString(reply);
}

bool FakeBlueZ::setProperties(const std::string& path, const std::string& interface,
                              const std::string& properties) {
  // For org.bluez.Device1 and {'Connected': <true>} the text becomes ('org.bluez.Device1', @a{sv}
  // {'Connected': <true>}).
  return callMock(path, kMockInterface, "UpdateProperties",
                  parse("(" + literal(interface) + ", @a{sv} " + properties + ")"));
}

bool FakeBlueZ::addObject(const std::string& path, const std::string& interface,
                          const std::string& properties, const std::string& methods) {
  // The properties text is used twice, here for the object and below inside the signal. If the
  // object cannot be added, no signal is sent.
  if (!callMock("/", kMockInterface, "AddObject",
                parse("(" + literal(path) + ", " + literal(interface) + ", @a{sv} " + properties +
                      ", " + methods + ")"))) {
    return false;
  }
  // dbusmock's AddObject announces nothing; BlueZ would.
  return callMock("/", kMockInterface, "EmitSignal",
                  parse("('org.freedesktop.DBus.ObjectManager', 'InterfacesAdded', "
                        "'oa{sa{sv}}', [<objectpath " +
                        literal(path) + ">, <@a{sa{sv}} {" + literal(interface) + ": " + properties +
                        "}>])"));
}

bool FakeBlueZ::removeObject(const std::string& path, const std::string& interface) {
  // The trailing comma makes a tuple of one element, which GVariant text would otherwise read as a
  // plain parenthesised string.
  if (!callMock("/", kMockInterface, "RemoveObject", parse("(" + literal(path) + ",)"))) {
    return false;
  }
  return callMock("/", kMockInterface, "EmitSignal",
                  parse("('org.freedesktop.DBus.ObjectManager', 'InterfacesRemoved', 'oas', "
                        "[<objectpath " +
                        literal(path) + ">, <[" + literal(interface) + "]>])"));
}

bool FakeBlueZ::addMethod(const std::string& path, const std::string& interface,
                          const std::string& name, const std::string& in, const std::string& out,
                          const std::string& code) {
  // Built with g_variant_new rather than text, so the Python code may contain single quotes here.
  return callMock(path, kMockInterface, "AddMethod",
                  g_variant_new("(sssss)", interface.c_str(), name.c_str(), in.c_str(),
                                out.c_str(), code.c_str()));
}

std::vector<std::string> FakeBlueZ::methodCalls(const std::string& path) {
  std::vector<std::string> out;
  GVariant* reply = nullptr;
  if (!callMock(path, kMockInterface, "GetCalls", nullptr, &reply)) return out;
  // g_variant_get needs a matching type, so a reply of another shape gives an empty list instead.
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(tsav))"))) {
    GVariantIter* calls = nullptr;
    g_variant_get(reply, "(a(tsav))", &calls);
    guint64 time = 0;
    const gchar* name = nullptr;
    GVariantIter* args = nullptr;
    // g_variant_iter_loop frees the previous args on each turn and the last one at the end, so
    // leaving this loop early would leak. The name is borrowed from the reply and is copied at
    // once.
    while (g_variant_iter_loop(calls, "(t&sav)", &time, &name, &args)) {
      std::string text = std::string(name) + "(";
      GVariant* arg = nullptr;
      bool first = true;
      while (g_variant_iter_loop(args, "v", &arg)) {
        gchar* printed = g_variant_print(arg, FALSE);
        // Arguments are printed without type annotations: a call with 1 and 'x' becomes Name(1,
        // 'x'), one without arguments Name().
        text += (first ? "" : ", ") + std::string(printed);
        g_free(printed);
        first = false;
      }
      out.push_back(text + ")");
    }
    g_variant_iter_free(calls);
  }
  g_variant_unref(reply);
  return out;
}

bool FakeBlueZ::notify(const std::string& characteristic, const std::string& bytes) {
  // The @ay prefix lets an empty [] stand for a notification of no bytes.
  return callMock(characteristic, "org.bluez.GattCharacteristic1", "Notify",
                  parse("(@ay " + bytes + ",)"));
}

bool FakeBlueZ::dropNotify(const std::string& characteristic) {
  return callMock(characteristic, "org.bluez.GattCharacteristic1", "DropNotify", nullptr);
}

// A failed call also gives false, the same as a socket still out; error() tells them apart.
bool FakeBlueZ::notifyReleased(const std::string& characteristic) {
  GVariant* reply = nullptr;
  if (!callMock(characteristic, "org.bluez.GattCharacteristic1", "NotifyReleased", nullptr,
                &reply)) {
    return false;
  }
  // A gboolean is an int, and g_variant_get writes one through this pointer, so a C++ bool would
  // be too small.
  gboolean released = FALSE;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) g_variant_get(reply, "(b)", &released);
  g_variant_unref(reply);
  return released;
}

void FakeBlueZ::clearCalls(const std::string& path) {
  callMock(path, kMockInterface, "ClearCalls", nullptr);
}

bool FakeBlueZ::announceMouse(const Mouse& mouse) {
  return setProperties(mouse.device, "org.bluez.Device1",
                       "{'UUIDs': <[" + literal(kVendorService) + "]>}");
}

// Works from the leaves up: descriptors, characteristics, service, device. The service path is not
// in Mouse, so its suffix must match the one in addMouse.
bool FakeBlueZ::removeMouse(const Mouse& m) {
  const std::string service = m.device + "/service0010";
  bool ok = true;
  for (const auto& path : {m.xyReference, m.buttonsReference}) {
    // The removal stands before && ok so that it still runs after an earlier one failed; the other
    // way round, the rest would be skipped.
    ok = removeObject(path, "org.bluez.GattDescriptor1") && ok;
  }
  for (const auto& path : {m.xyReport, m.buttonsReport, m.protocolMode}) {
    ok = removeObject(path, "org.bluez.GattCharacteristic1") && ok;
  }
  ok = removeObject(service, "org.bluez.GattService1") && ok;
  return removeObject(m.device, "org.bluez.Device1") && ok;
}

// Returns with an empty device when the device cannot be added. Later failures do not stop it and
// show in error().
FakeBlueZ::Mouse FakeBlueZ::addMouse(const std::string& adapter, const std::string& address,
                                     bool connected, bool announced) {
  Mouse m;
  m.device = addDevice(adapter, address);
  if (m.device.empty()) return m;
  if (announced) announceMouse(m);
  const std::string service = m.device + "/service0010";
  addObject(service, "org.bluez.GattService1",
            "{'UUID': <" + literal(kVendorService) + ">, 'Device': <objectpath " +
                literal(m.device) + ">, 'Primary': <true>}");
  // AcquireNotify hands out one end of a socket pair; the mock keeps the other for Notify.
  // Notify, DropNotify and NotifyReleased are the test's own, not BlueZ's.
  const std::string characteristicMethods =
      "[('ReadValue', 'a{sv}', 'ay', 'ret = self.props[\"org.bluez.GattCharacteristic1\"]"
      "[\"Value\"]'), ('WriteValue', 'aya{sv}', '', ''), ('StartNotify', '', '', ''), "
      "('StopNotify', '', '', ''), "
      "('AcquireNotify', 'a{sv}', 'hq', " + literal(kAcquireNotify) + "), "
      "('Notify', 'ay', '', " + literal(kNotify) + "), "
      "('DropNotify', '', '', " + literal(kDropNotify) + "), "
      "('NotifyReleased', '', 'b', " + literal(kNotifyReleased) + ")]";
  // The three characteristics share flags and methods and begin with an empty Value. ReadValue
  // returns the current Value property, so setProperties changes what a client reads.
  auto characteristic = [&](const std::string& path, const char* uuid) {
    addObject(path, "org.bluez.GattCharacteristic1",
              "{'UUID': <'" + std::string(uuid) + "'>, 'Service': <objectpath " + literal(service) +
                  ">, 'Value': <@ay []>, 'Notifying': <false>, 'Flags': <['read', 'notify']>}",
              characteristicMethods);
  };
  auto reference = [&](const std::string& path, const std::string& owner, const char* value) {
    addObject(path, "org.bluez.GattDescriptor1",
              "{'UUID': <'00002908-0000-1000-8000-00805f9b34fb'>, 'Characteristic': "
              "<objectpath " +
                  literal(owner) + ">, 'Value': <" + value + ">}",
              "[('ReadValue', 'a{sv}', 'ay', 'ret = self.props[\"org.bluez.GattDescriptor1\"]"
              "[\"Value\"]')]");
  };
  m.protocolMode = service + "/char0011";
  characteristic(m.protocolMode, "00002a4e-0000-1000-8000-00805f9b34fb");
  m.buttonsReport = service + "/char0013";
  characteristic(m.buttonsReport, "00002a4d-0000-1000-8000-00805f9b34fb");
  m.buttonsReference = m.buttonsReport + "/desc0015";
  // The leading byte keyword types the whole array as ay. Both reports carry the same UUID, so the
  // first byte here, 1 for buttons and 2 for movement, is what tells them apart.
  reference(m.buttonsReference, m.buttonsReport, "[byte 0x01, 0x01]");
  m.xyReport = service + "/char0016";
  characteristic(m.xyReport, "00002a4d-0000-1000-8000-00805f9b34fb");
  m.xyReference = m.xyReport + "/desc0018";
  reference(m.xyReference, m.xyReport, "[byte 0x02, 0x01]");
  // Set last, so a client that reacts to ServicesResolved finds the whole GATT tree already in
  // place.
  if (connected) {
    setProperties(m.device, "org.bluez.Device1",
                  "{'Connected': <true>, 'ServicesResolved': <true>}");
  }
  return m;
}

}  // namespace hid::testing
