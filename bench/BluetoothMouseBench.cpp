// What the Bluetooth LE mouse costs. A private dbus-daemon with a publisher process owning
// org.bluez on it (a GDBus stand-in for BlueZ with one connected mouse) that sends the mouse's XY
// report at a fixed rate, each report numbered in its deltas and its send time stamped in a page
// shared with this process. Here the real BlueZ central, the mouse client and the stream view run
// on the main loop, as in the program, and each mouseDidMove is stamped on arrival.
//
// Per rate (125 Hz and 1000 Hz, 10 s each, idle main loop otherwise): the notification-to-delegate
// latency (median, p99, max in microseconds) and the reports delivered; this process's CPU per wall
// second over its idle CPU (getrusage, so neither the publisher nor the daemon counts), the main
// thread's part of it, and the daemon's CPU. The path has three wakes (daemon, GDBus worker, main
// loop): read the latency against ThreadWakeBench's figures.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/RunLoop.h"
#include "base/test/ScopedTempContainer.h"
#include "desktop/GLibMainContextSource.h"
#include "ferrolink/RecordingTransport.h"
#include "hid/testing/FakeBlueZ.h"
#include "stream/input/StreamView.h"
#include "stream/input/V1Iduro.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/view/Window.h"

namespace {

using farview::StreamView;
using farview::V1Iduro;
using ferrolink::testing::RecordingTransport;

constexpr int kSeconds = 10;
// Report numbers start at 1 and index Shared::sent directly, so the fastest rate times kSeconds
// must stay below this: 1000 Hz for 10 s ends at 10000, and the array has 10016 slots. A faster or
// longer run needs a larger value here.
constexpr int kMaxReports = 1000 * kSeconds + 16;
constexpr char kAdapter[] = "/org/bluez/hci0";
constexpr char kDevicePath[] = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01";
constexpr char kService[] = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010";
constexpr char kProtocolMode[] = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010/char0011";
constexpr char kButtons[] = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010/char0013";
constexpr char kButtonsRef[] =
    "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010/char0013/desc0015";
constexpr char kXY[] = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010/char0016";
constexpr char kXYRef[] = "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010/char0016/desc0018";
constexpr char kVendorService[] = "2b080000-bdb5-f6eb-24ae-9d6ab282ab63";
constexpr char kReportUUID[] = "00002a4d-0000-1000-8000-00805f9b34fb";

// The monotonic clock is the same for all processes on the machine, so a send time stamped by the
// publisher can be subtracted from an arrival time taken here. It is also the clock publish sleeps
// on.
int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The page both processes see.
struct Shared {
  // Counts calls, not characteristics, and does not go down on StopNotify.
  std::atomic<int> notifying{0};  // StartNotify calls the publisher has answered
  std::atomic<int> ready{0};      // 1 once the publisher owns org.bluez; -1 when it failed
  // Indexed by report number; slot 0 is unused, and 0 in a slot means that no such report has been
  // sent in this run.
  std::atomic<int64_t> sent[kMaxReports];
};

// Report n's deltas: its number, low bits in X and high bits in Y (both 12-bit, positive).
int sequenceOf(int16_t dx, int16_t dy) { return dx | (dy << 11); }

// ---------------------------------------------------------------------------------------------
// The publisher: a GDBus stand-in for BlueZ owning org.bluez, in a child process.

constexpr char kIntrospection[] = R"(<node>
  <interface name='org.freedesktop.DBus.ObjectManager'>
    <method name='GetManagedObjects'><arg type='a{oa{sa{sv}}}' direction='out'/></method>
  </interface>
  <interface name='org.bluez.Adapter1'>
    <method name='SetDiscoveryFilter'><arg type='a{sv}' direction='in'/></method>
    <method name='StartDiscovery'/>
    <method name='StopDiscovery'/>
  </interface>
  <interface name='org.bluez.Device1'><method name='Connect'/></interface>
  <interface name='org.bluez.GattService1'/>
  <interface name='org.bluez.GattCharacteristic1'>
    <method name='ReadValue'><arg type='a{sv}' direction='in'/><arg type='ay' direction='out'/></method>
    <method name='WriteValue'><arg type='ay' direction='in'/><arg type='a{sv}' direction='in'/></method>
    <method name='StartNotify'/>
    <method name='StopNotify'/>
  </interface>
  <interface name='org.bluez.GattDescriptor1'>
    <method name='ReadValue'><arg type='a{sv}' direction='in'/><arg type='ay' direction='out'/></method>
  </interface>
</node>)";

// The variant gets its own copy of the bytes, so the local vector may go. The result is a floating
// reference, taken over by the container or reply it is put into.
GVariant* bytes(std::initializer_list<uint8_t> values) {
  std::vector<uint8_t> v(values);
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, v.data(), v.size(), 1);
}

// Builds the reply to GetManagedObjects: object path, then interface, then properties. The paths
// and interfaces must match those registered in runPublisher, since a client calls the objects it
// finds listed here.
GVariant* managedObjects() {
  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
  // Ends the property builder it is given, so each builder can be added once and takes no more
  // properties afterwards.
  auto add = [&](const char* path, const char* interface, GVariantBuilder* props) {
    GVariantBuilder interfaces;
    g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&interfaces, "{s@a{sv}}", interface, g_variant_builder_end(props));
    g_variant_builder_add(&objects, "{o@a{sa{sv}}}", path, g_variant_builder_end(&interfaces));
  };
  auto props = [] {
    auto* b = g_variant_builder_new(G_VARIANT_TYPE("a{sv}"));
    return b;
  };
  GVariantBuilder* a = props();
  g_variant_builder_add(a, "{sv}", "Address", g_variant_new_string("00:11:22:33:44:55"));
  g_variant_builder_add(a, "{sv}", "Powered", g_variant_new_boolean(TRUE));
  add(kAdapter, "org.bluez.Adapter1", a);
  GVariantBuilder* d = props();
  // The device is listed as connected with its services resolved, so the tree describes a mouse
  // that is ready for use from the start.
  const char* uuids[] = {kVendorService};
  g_variant_builder_add(d, "{sv}", "Address", g_variant_new_string("AA:BB:CC:DD:EE:01"));
  g_variant_builder_add(d, "{sv}", "Adapter", g_variant_new_object_path(kAdapter));
  g_variant_builder_add(d, "{sv}", "Connected", g_variant_new_boolean(TRUE));
  g_variant_builder_add(d, "{sv}", "ServicesResolved", g_variant_new_boolean(TRUE));
  g_variant_builder_add(d, "{sv}", "UUIDs", g_variant_new_strv(uuids, 1));
  add(kDevicePath, "org.bluez.Device1", d);
  GVariantBuilder* s = props();
  g_variant_builder_add(s, "{sv}", "UUID", g_variant_new_string(kVendorService));
  g_variant_builder_add(s, "{sv}", "Device", g_variant_new_object_path(kDevicePath));
  g_variant_builder_add(s, "{sv}", "Primary", g_variant_new_boolean(TRUE));
  add(kService, "org.bluez.GattService1", s);
  auto characteristic = [&](const char* path, const char* uuid) {
    GVariantBuilder* c = props();
    g_variant_builder_add(c, "{sv}", "UUID", g_variant_new_string(uuid));
    g_variant_builder_add(c, "{sv}", "Service", g_variant_new_object_path(kService));
    g_variant_builder_add(c, "{sv}", "Value", bytes({}));
    add(path, "org.bluez.GattCharacteristic1", c);
  };
  characteristic(kProtocolMode, "00002a4e-0000-1000-8000-00805f9b34fb");
  // Both report characteristics have the same UUID. What tells them apart is the id in their
  // descriptors below: 1 for the buttons and 2 for XY.
  characteristic(kButtons, kReportUUID);
  characteristic(kXY, kReportUUID);
  auto reference = [&](const char* path, const char* owner, uint8_t id) {
    GVariantBuilder* r = props();
    g_variant_builder_add(r, "{sv}", "UUID",
                          g_variant_new_string("00002908-0000-1000-8000-00805f9b34fb"));
    g_variant_builder_add(r, "{sv}", "Characteristic", g_variant_new_object_path(owner));
    g_variant_builder_add(r, "{sv}", "Value", bytes({id, 0x01}));
    add(path, "org.bluez.GattDescriptor1", r);
  };
  reference(kButtonsRef, kButtons, 0x01);
  reference(kXYRef, kXY, 0x02);
  for (GVariantBuilder* b : {a, d, s}) g_variant_builder_unref(b);
  return g_variant_builder_end(&objects);
}

// Handles the method calls for all registered objects, on the child's main context. The interface
// has to be checked for ReadValue, because characteristics and descriptors both have a method of
// that name.
void answer(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
            const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* shared = static_cast<Shared*>(data);
  const std::string name = method;
  if (name == "GetManagedObjects") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{oa{sa{sv}}})",
                                                                    managedObjects()));
  } else if (name == "ReadValue" && std::string(interface) == "org.bluez.GattDescriptor1") {
    // Gives the same two bytes as the descriptor's Value property in managedObjects, so a client
    // gets the same id whether it reads the descriptor or uses the property.
    const uint8_t id = std::string(path) == kXYRef ? 0x02 : 0x01;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ay)", bytes({id, 0x01})));
  } else if (name == "ReadValue") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ay)", bytes({})));
  } else {
    // The remaining methods return nothing, so an empty reply completes them. The count goes up
    // before the reply is sent; startSetup waits for it to reach 2.
    if (name == "StartNotify") shared->notifying.fetch_add(1);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Sends `count` XY reports at `rate` Hz, each at its due time, stamping each just before the send.
void publish(GDBusConnection* connection, Shared& shared, int rate, int count) {
  // 8,000,000 ns at 125 Hz and 1,000,000 ns at 1000 Hz.
  const int64_t period = 1000000000 / rate;
  int64_t due = nowNs() + period;
  for (int n = 1; n <= count; ++n) {
    timespec t{time_t(due / 1000000000), long(due % 1000000000)};
    // Sleeps until an absolute time, so the time spent sending does not add up to a drift. When
    // the publisher is late the due time is already past, the call returns at once, and the
    // reports catch up with the schedule.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
    // Packs two 12-bit values into three bytes, with the middle byte shared. Report 5000 has X 904
    // (0x388) and Y 2, which gives 0x88, 0x23, 0x00. Using only 11 bits of X keeps its sign bit
    // clear, so the number arrives as a positive delta.
    const int x = n & 0x7ff, y = n >> 11;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(
        &changed, "{sv}", "Value",
        bytes({uint8_t(x & 0xff), uint8_t(((x >> 8) & 0x0f) | ((y & 0x0f) << 4)),
               uint8_t((y >> 4) & 0xff)}));
    // Stamped before the signal is emitted: a stamp taken afterwards could be later than the
    // arrival. The release store pairs with the acquire load in the benchmark.
    shared.sent[n].store(nowNs(), std::memory_order_release);
    g_dbus_connection_emit_signal(connection, nullptr, kXY, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.bluez.GattCharacteristic1",
                                                &changed, nullptr),
                                  nullptr);
    // Emitting only queues the message for GDBus's worker thread. The flush waits until it is
    // written out, so that it does not linger in this process while the loop sleeps.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    due += period;
  }
}

// The child: serves BlueZ's calls on its main context, and publishes what `commands` asks for
// ("rate count" lines) from a thread of its own.
[[noreturn]] void runPublisher(Shared& shared, int addressFd, int commandFd) {
  // The child serves until it is told to stop, so it asks the kernel to kill it if the bench dies
  // without cleaning up.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  char address[512] = {};
  // Blocks until startSetup has a bus and writes its address. The buffer is zeroed and one byte is
  // held back, so the text is always terminated. End of file, when the bench goes away first, ends
  // the child.
  ssize_t got = read(addressFd, address, sizeof address - 1);
  if (got <= 0) _exit(1);
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
  if (!node) {
    std::fprintf(stderr, "publisher: %s\n", error ? error->message : "no connection");
    shared.ready = -1;
    _exit(1);
  }
  // One handler table serves all the objects; answer tells them apart by path, interface and
  // method.
  static const GDBusInterfaceVTable vtable = {answer, nullptr, nullptr, {}};
  auto registerAt = [&](const char* path, const char* interface) {
    g_dbus_connection_register_object(connection, path,
                                      g_dbus_node_info_lookup_interface(node, interface), &vtable,
                                      &shared, nullptr, nullptr);
  };
  registerAt("/", "org.freedesktop.DBus.ObjectManager");
  registerAt(kAdapter, "org.bluez.Adapter1");
  registerAt(kDevicePath, "org.bluez.Device1");
  for (const char* c : {kProtocolMode, kButtons, kXY}) registerAt(c, "org.bluez.GattCharacteristic1");
  for (const char* r : {kButtonsRef, kXYRef}) registerAt(r, "org.bluez.GattDescriptor1");
  // The name is requested after the objects are registered, so whoever finds org.bluez on the bus
  // also finds its objects. Only then does ready become 1, which lets startSetup go on to create
  // the stream view.
  GVariant* owned = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.bluez", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (!owned) {
    shared.ready = -1;
    _exit(1);
  }
  g_variant_unref(owned);
  shared.ready = 1;
  // Publishing sleeps between reports, so it has its own thread and leaves the main loop free to
  // answer method calls. Capturing by reference holds because this function never returns.
  std::thread sender([&] {
    FILE* commands = fdopen(commandFd, "r");
    int rate = 0, count = 0;
    // Blocks between runs. The loop ends at end of file, which needs every write end of the pipe
    // closed, including the copy the child inherited from the fork.
    while (commands && std::fscanf(commands, "%d %d", &rate, &count) == 2) {
      publish(connection, shared, rate, count);
    }
    _exit(0);  // the bench closed the pipe
  });
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  // _exit skips the exit handlers and the buffered output that the child inherited from the
  // bench's process.
  _exit(0);
}

// ---------------------------------------------------------------------------------------------
// The bench side.

// The stream view's delegate calls, stamped on arrival and passed on.
class StampingDelegate : public farview::X1KitMouseDelegate {
 public:
  explicit StampingDelegate(std::shared_ptr<StreamView> view) : view_(std::move(view)) {}
  void mouseDidMoveWithIdentifier(const std::string& id, int16_t dx, int16_t dy) override {
    // The time is taken first, so neither the decoding nor the view's own work counts towards this
    // report's latency.
    const int64_t at = nowNs();
    const int n = sequenceOf(dx, dy);
    // The range check keeps the number usable as an index into Shared::sent when the latencies are
    // worked out. A negative delta makes the number negative and is left out, though it is still
    // passed on to the view.
    if (n > 0 && n < kMaxReports) arrivals.emplace_back(n, at);
    view_->mouseDidMoveWithIdentifier(id, dx, dy);
  }
  void mouseDownWithIdentifier(const std::string& id, unsigned b) override {
    view_->mouseDownWithIdentifier(id, b);
  }
  void mouseUpWithIdentifier(const std::string& id, unsigned b) override {
    view_->mouseUpWithIdentifier(id, b);
  }
  void wheelDidScrollWithIdentifier(const std::string& id, int8_t dz) override {
    view_->wheelDidScrollWithIdentifier(id, dz);
  }
  void connectedStateDidChangeWithIdentifier(const std::string& id, bool on) override {
    view_->connectedStateDidChangeWithIdentifier(id, on);
  }
  std::vector<std::pair<int, int64_t>> arrivals;

 private:
  std::shared_ptr<StreamView> view_;
};

// Adds user and system time. RUSAGE_SELF covers all threads of this process but not its running
// children; RUSAGE_THREAD covers the calling thread only.
double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds a process has used (from /proc), or 0.
double processCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself contain spaces or parentheses, so the
  // fields are counted from the last closing one.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (char c : text.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
  if (fields.size() < 13) return 0;
  // The first entry after the name is the line's field 3, so field 14 is at index 11. The times
  // are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s, and one tick over a 10 s run
  // is 0.1 %. For pid -1 there is no such file and the result above is 0.
  return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// The dbus-daemon this process started (its child), or -1.
pid_t busDaemon() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    // A process that ended after the directory was listed leaves an empty text and is skipped
    // here.
    if (close == std::string::npos || text.find("(dbus-daemon)") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    // Other dbus-daemons, such as the system's and the session's, have the same name, so the
    // parent pid decides.
    if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == getpid()) {
      return std::stoi(name);
    }
  }
  return -1;
}

// Takes a copy because it sorts. The rank is rounded to the nearest value: with 1250 values the
// median is at index 625 and p99 at index 1237. An empty list gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Everything the runs share: the bus, the publisher, the program's side on the main loop.
struct Setup {
  Shared* shared = nullptr;
  pid_t publisher = -1;
  FILE* commands = nullptr;
  // Declared ahead of its users: members are destroyed in reverse order, so the view and the
  // window are released before the transport, the container and, last of these, the bus.
  std::unique_ptr<hid::testing::FakeBlueZ> bus;
  pid_t daemon = -1;
  std::unique_ptr<base::test::ScopedTempContainer> container;
  std::unique_ptr<RecordingTransport> recorder;
  std::unique_ptr<farview::ScopedTransport> transport;
  std::shared_ptr<desktop::GLibMainContextSource> glib;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<StreamView> view;
  std::shared_ptr<StampingDelegate> delegate;
  std::string error;
  double idleCpuPerSecond = 0;

  // Turns the main loop by hand, since nothing else in this program runs it. The end is checked
  // between turns, so it may overrun a little.
  void serve(double seconds) {
    const int64_t end = nowNs() + int64_t(seconds * 1e9);
    while (nowNs() < end) base::RunLoop::main().runOnce(0.05);
  }
  template <typename Done>
  bool serveUntil(Done done, double seconds) {
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // turn of the loop, and one met in the last turn still counts.
    const int64_t end = nowNs() + int64_t(seconds * 1e9);
    while (!done()) {
      if (nowNs() > end) return false;
      base::RunLoop::main().runOnce(0.01);
    }
    return true;
  }
};

Setup* g_setup = nullptr;

// Forks the publisher before this process starts any thread; the rest comes on first use.
void forkPublisher(Setup& s, int& addressWrite) {
  // Must be a shared mapping made before the fork. With a private one, each process would write to
  // its own copy and the stamps would never arrive.
  s.shared = static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                       MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  new (s.shared) Shared();
  int address[2], commands[2];
  // Leaves publisher at -1, which main reports as a publisher that could not be started.
  if (pipe(address) != 0 || pipe(commands) != 0) return;
  s.publisher = fork();
  if (s.publisher == 0) {
    // The child drops its copies of the write ends. If it kept them, it would hold its own pipes
    // open and never see end of file when the bench closes them.
    close(address[1]);
    close(commands[1]);
    runPublisher(*s.shared, address[0], commands[0]);
  }
  close(address[0]);
  close(commands[0]);
  addressWrite = address[1];
  s.commands = fdopen(commands[1], "w");
}

bool startSetup(Setup& s, int addressWrite) {
  // Only the bus is wanted from this class; the name org.bluez is left for the publisher to take.
  s.bus = std::make_unique<hid::testing::FakeBlueZ>(
      hid::testing::FakeBlueZ::Options{.startMock = false});
  if (!s.bus->ok()) {
    s.error = s.bus->error();
    return false;
  }
  s.daemon = busDaemon();
  const std::string& address = s.bus->address();
  // Releases the child, which has been waiting for the address since the fork.
  if (write(addressWrite, address.data(), address.size()) != ssize_t(address.size())) return false;
  close(addressWrite);
  // GIO looks here for the system bus, so this must be set before the stream view starts its
  // Bluetooth client. Otherwise the bench would connect to the machine's real bus.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

  s.container = std::make_unique<base::test::ScopedTempContainer>();
  base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
  // The service id comes first, because getStoredSettings returns null without one. The changed
  // settings are stored before the stream view is created further down.
  base::KeyValueStore::defaultStore()->setString("bench", farview::DLCCurrentConnectServiceId);
  auto settings = farview::Settings::getStoredSettings();
  settings->setBtMouseSupport(true);
  settings->storeSettings();

  s.recorder = std::make_unique<RecordingTransport>();
  s.transport = std::make_unique<farview::ScopedTransport>(RecordingTransport::functions());
  s.glib = std::make_shared<desktop::GLibMainContextSource>();
  base::RunLoop::main().addSource(s.glib);
  const int64_t readyBy = nowNs() + 10 * int64_t(1e9);
  while (s.shared->ready == 0 && nowNs() < readyBy) usleep(1000);
  // Reached when the publisher reports -1, which ends the wait at once, or when ten seconds pass
  // without a word from it.
  if (s.shared->ready != 1) {
    s.error = "the publisher did not take org.bluez";
    return false;
  }

  s.window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1280, 720});
  s.view = std::make_shared<StreamView>(gfx::Rect{0, 0, 1280, 720});
  s.window->addSubview(s.view);
  s.view->setupStreamView(nullptr, nullptr, nullptr);
  const std::shared_ptr<V1Iduro>& mouse = s.view->bluetoothMouse();
  if (!mouse || !mouse->isStarted()) {
    s.error = "the stream view did not start the mouse";
    return false;
  }
  s.delegate = std::make_shared<StampingDelegate>(s.view);
  // Puts the stamping delegate in front of the view. It hands each call on, so the view still does
  // its normal work and that work is part of the CPU measured.
  mouse->setDelegate(s.delegate);
  // Two calls, one for each report characteristic published. Reports sent before that might not be
  // passed on to the client.
  if (!s.serveUntil([&] { return s.shared->notifying.load() >= 2; }, 10)) {
    s.error = "the mouse's reports were not turned on";
    return false;
  }
  // Idle: the loop with the mouse connected and silent.
  s.serve(0.5);
  // Read after half a second of serving, so the tail of the connection work is not taken for idle
  // load.
  const double before = cpuSeconds(RUSAGE_SELF);
  const int64_t start = nowNs();
  s.serve(2.0);
  // Divided by the time that really passed, because serve can run longer than asked.
  s.idleCpuPerSecond = (cpuSeconds(RUSAGE_SELF) - before) / (double(nowNs() - start) / 1e9);
  return true;
}

void BM_BluetoothMouseReports(benchmark::State& state) {
  Setup& s = *g_setup;
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const int rate = int(state.range(0));
  const int count = rate * kSeconds;
  for (auto _ : state) {
    s.delegate->arrivals.clear();
    // Clears the stamps of the previous rate before the publisher is told to start, so that a
    // stamp found later belongs to this run.
    for (int n = 0; n < kMaxReports; ++n) s.shared->sent[n].store(0);
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const double mainBefore = cpuSeconds(RUSAGE_THREAD);
    const double daemonBefore = processCpuSeconds(s.daemon);
    const int64_t start = nowNs();
    // The newline ends the second number for the reader's fscanf, and the flush is needed because
    // the stream is buffered: without it the publisher would wait on.
    std::fprintf(s.commands, "%d %d\n", rate, count);
    std::fflush(s.commands);
    // Ends as soon as all reports are in. If some are lost it runs to the limit of 15 s, and the
    // loads are then averaged over that longer time.
    s.serveUntil([&] { return int(s.delegate->arrivals.size()) >= count; }, kSeconds + 5);
    const double wall = double(nowNs() - start) / 1e9;
    const double cpu = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / wall;
    // This function runs on the thread that turns the main loop, so the calling thread's usage is
    // the main thread's.
    const double mainThread = (cpuSeconds(RUSAGE_THREAD) - mainBefore) / wall;
    const double daemon = (processCpuSeconds(s.daemon) - daemonBefore) / wall;

    std::vector<double> latencies;
    for (const auto& [n, at] : s.delegate->arrivals) {
      const int64_t sent = s.shared->sent[n].load(std::memory_order_acquire);
      if (sent > 0) latencies.push_back(double(at - sent) / 1e3);
    }
    state.counters["median_us"] = percentile(latencies, 0.5);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["max_us"] = latencies.empty() ? 0 : *std::max_element(latencies.begin(),
                                                                         latencies.end());
    // 1 when every report arrived; 1249 of 1250 gives 0.9992.
    state.counters["delivered"] = double(s.delegate->arrivals.size()) / count;
    // Both terms are CPU seconds per wall second: a load of 0.031 over an idle 0.004 is reported
    // as 2.7 %.
    state.counters["cpu_over_idle_pct"] = (cpu - s.idleCpuPerSecond) * 100;
    state.counters["idle_cpu_pct"] = s.idleCpuPerSecond * 100;
    state.counters["main_thread_pct"] = mainThread * 100;
    state.counters["daemon_cpu_pct"] = daemon * 100;
    state.counters["transport_calls"] = double(s.recorder->calls().size());
    // Each rate reports its own transport calls, so they are dropped once counted.
    s.recorder->clearCalls();
  }
}
// One iteration is a complete 10 s run with its own percentiles, so the library must not choose a
// count of its own.
BENCHMARK(BM_BluetoothMouseReports)->Arg(125)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  Setup setup;
  int addressWrite = -1;
  forkPublisher(setup, addressWrite);
  g_setup = &setup;
  if (setup.publisher < 0 || !startSetup(setup, addressWrite)) {
    // Covers the failures that leave no text of their own. The program goes on regardless, and the
    // benchmark is then reported as skipped with this message.
    if (setup.error.empty()) setup.error = "the publisher could not be started";
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The stream view's client ends before the bus goes.
  if (setup.view) setup.view->stopBluetoothMouse();
  // Gives the loop a moment to carry out what stopping the mouse has set going, while the bus and
  // the publisher are still there.
  setup.serve(0.1);
  if (setup.commands) std::fclose(setup.commands);
  // The check is needed: a pid of -1 would make kill signal every process this user may signal.
  // Closing the pipe already ends an idle publisher; the signal also covers one still sending or
  // still waiting for the address, and waitpid reaps it either way.
  if (setup.publisher > 0) {
    kill(setup.publisher, SIGKILL);
    waitpid(setup.publisher, nullptr, 0);
  }
  return 0;
}
