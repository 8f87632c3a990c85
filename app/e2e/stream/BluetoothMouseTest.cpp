// The Bluetooth LE mouse end to end: the program streams to the stand-in host with BlueZ's mock on
// a private bus standing in for the system bus. What the mouse reports moves and clicks on the
// host; its buttons come up when it goes away and when the stream ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/KeyValueStore.h"
#include "base/ProcessInfo.h"
#include "hid/testing/FakeBlueZ.h"
#include "stream/input/StreamView.h"
#include "stream/input/V1Iduro.h"

// Last: it brings Xlib's macros.
#include "StreamProgram.h"

namespace farview {
namespace {

using hid::testing::FakeBlueZ;
using stream_e2e::haveDisplay;
using stream_e2e::inChild;
using stream_e2e::Program;

constexpr char kServiceSeed[] = "e2e-pc";
constexpr char kServiceId[] = "kelvo018e2e-pc";

// The stored option that turns the mouse on for the service the scenario connects to.
void storeBluetoothMouseOption() {
  auto store = base::KeyValueStore::defaultStore();
  ASSERT_TRUE(store);
  store->setString(kServiceId, DLCCurrentConnectServiceId);
  auto settings = Settings::getStoredSettings();
  ASSERT_TRUE(settings);
  settings->setBtMouseSupport(true);
  ASSERT_TRUE(settings->storeSettings());
}

size_t countCalls(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
    return call.rfind(name + "(", 0) == 0;
  }));
}

// Standard error into a file while the object lives; its text afterwards.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    FILE* file = std::fopen(path.c_str(), "w");
    dup2(fileno(file), STDERR_FILENO);
    std::fclose(file);
  }
  ~CapturedStderr() { restore(); }
  std::string restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

class BluetoothMouseE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does)";
  }
};

// A connected mouse with the option stored: ten reports of (5, 0) move the host pointer by 20,
// button 0 holds the left button, the link dropping lets go of it, the mouse comes back by
// itself, and leaving with the button held lets go of it and turns the mouse's reports and the
// scan off.
TEST_F(BluetoothMouseE2ETest, MovesAndClicksOnTheHostAndNothingStaysHeld) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        FakeBlueZ bluez;
        ASSERT_TRUE(bluez.ok()) << bluez.error();
        const std::string adapter = bluez.addAdapter();
        const FakeBlueZ::Mouse mouse = bluez.addMouse("hci0", "AA:BB:CC:DD:EE:01", true);
        ASSERT_FALSE(mouse.xyReport.empty()) << bluez.error();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bluez.address().c_str(), 1);
        storeBluetoothMouseOption();

        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch(kServiceSeed)) << p.describe();
          ASSERT_TRUE(p.screen()->streamView()->bluetoothMouse()->isStarted())
              << "the stored option did not start the mouse";
          auto notifying = [&](size_t times) {
            return p.serveUntil([&] {
              return countCalls(bluez.methodCalls(mouse.xyReport), "AcquireNotify") == times &&
                     countCalls(bluez.methodCalls(mouse.buttonsReport), "AcquireNotify") == times;
            });
          };
          ASSERT_TRUE(notifying(1)) << "the mouse's reports were not turned on";

          const base::Value start = p.hostState()["pointer"];
          ASSERT_EQ(start.size(), 2u) << p.hostState().dump();
          const int x = start[0].get<int>(), y = start[1].get<int>();
          for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(bluez.notify(mouse.xyReport, "[byte 0x05, 0x00, 0x00]")) << bluez.error();
          }
          EXPECT_TRUE(p.serveUntil([&] {
            return p.hostState()["pointer"] == base::Value{x + 20, y};
          })) << "from " << start.dump() << ": " << p.hostState().dump();

          auto press = [&] {
            ASSERT_TRUE(bluez.notify(mouse.buttonsReport, "[byte 0x01, 0x00, 0x00]"))
                << bluez.error();
            ASSERT_TRUE(p.serveUntil([&] { return p.state("buttons", 0) == 1; }))
                << p.hostState().dump();
          };
          press();

          // The link drops with the button held: it comes up; the mouse is connected again at
          // once, with its reports turned on afresh, and works.
          ASSERT_TRUE(bluez.setProperties(mouse.device, "org.bluez.Device1",
                                          "{'Connected': <false>}"));
          EXPECT_TRUE(p.serveUntil([&] { return Program::nothingHeld(p.hostState()); }))
              << p.hostState().dump();
          ASSERT_TRUE(notifying(2)) << "the mouse did not come back";
          const base::Value before = p.hostState()["pointer"];
          ASSERT_TRUE(bluez.notify(mouse.xyReport, "[byte 0x05, 0x00, 0x00]"));
          EXPECT_TRUE(p.serveUntil([&] {
            return p.hostState()["pointer"] ==
                   base::Value{before[0].get<int>() + 2, before[1].get<int>()};
          })) << p.hostState().dump();
          press();

          // Leaving with the button held: the host hears it come up, the mouse's report sockets
          // are closed and the scan is turned off.
          bluez.clearCalls(adapter);
          p.screen()->exitStreamRequested();  // the overlay's "关闭流"
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
          EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
          EXPECT_TRUE(p.serveUntil([&] {
            return bluez.notifyReleased(mouse.xyReport) &&
                   bluez.notifyReleased(mouse.buttonsReport) &&
                   countCalls(bluez.methodCalls(adapter), "StopDiscovery") == 1;
          })) << "notifications or the scan left on";
        });
      },
      240);
}

// Started by the launch switch alone (no stored option). An empty notification leaves the held
// button held. BlueZ ending lets go of it, and when BlueZ is back the mouse is connected again and
// moves the host's pointer; the same when the adapter and its devices go and come back.
TEST_F(BluetoothMouseE2ETest, TheSwitchAloneStartsItAndItComesBackAfterBlueZAndTheAdapter) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        FakeBlueZ bluez;
        ASSERT_TRUE(bluez.ok()) << bluez.error();
        bluez.addAdapter();
        const std::string address = "AA:BB:CC:DD:EE:01";
        FakeBlueZ::Mouse mouse = bluez.addMouse("hci0", address, true);
        ASSERT_FALSE(mouse.xyReport.empty()) << bluez.error();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bluez.address().c_str(), 1);
        base::ProcessInfo::processInfo().setArguments({"farview", "-BluetoothMouseEnabled"});

        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch(kServiceSeed)) << p.describe();
          ASSERT_TRUE(p.screen()->streamView()->bluetoothMouse()->isStarted())
              << "the launch switch did not start the mouse";
          auto notifying = [&] {
            return p.serveUntil([&] {
              return countCalls(bluez.methodCalls(mouse.xyReport), "AcquireNotify") == 1 &&
                     countCalls(bluez.methodCalls(mouse.buttonsReport), "AcquireNotify") == 1;
            });
          };
          // Two reports of (5, 0) move the host's pointer by 4 (counts / 2.5).
          auto moves = [&] {
            const base::Value before = p.hostState()["pointer"];
            if (before.size() != 2) return false;
            for (int i = 0; i < 2; ++i) bluez.notify(mouse.xyReport, "[byte 0x05, 0x00, 0x00]");
            return p.serveUntil([&] {
              return p.hostState()["pointer"] ==
                     base::Value{before[0].get<int>() + 4, before[1].get<int>()};
            });
          };
          auto press = [&] {
            bluez.notify(mouse.buttonsReport, "[byte 0x01, 0x00, 0x00]");
            return p.serveUntil([&] { return p.state("buttons", 0) == 1; });
          };
          // From the return of BlueZ or the adapter to the host's first movement, for the log.
          auto comesBack = [&](const char* after) {
            const double start = base::Clock::now();
            ASSERT_TRUE(notifying()) << "the mouse did not come back after " << after;
            ASSERT_TRUE(moves()) << after << ": " << p.hostState().dump();
            std::printf("the mouse moved the host %.2f s after %s returned\n",
                        base::Clock::now() - start, after);
          };
          ASSERT_TRUE(notifying()) << "the mouse's reports were not turned on";
          ASSERT_TRUE(press()) << p.hostState().dump();

          // An empty notification: no hang-up, the button stays held and the mouse works.
          ASSERT_TRUE(bluez.notify(mouse.buttonsReport, "[]")) << bluez.error();
          ASSERT_TRUE(moves()) << p.hostState().dump();
          EXPECT_EQ(p.state("buttons", 0), 1) << p.hostState().dump();

          // BlueZ ends with the button held, and starts again.
          bluez.stopMock();
          EXPECT_TRUE(p.serveUntil([&] { return Program::nothingHeld(p.hostState()); }))
              << p.hostState().dump();
          ASSERT_TRUE(bluez.startMock()) << bluez.error();
          bluez.addAdapter();
          mouse = bluez.addMouse("hci0", address, true);
          comesBack("BlueZ");
          ASSERT_TRUE(press()) << p.hostState().dump();

          // The devices go, then the adapter; the adapter and the mouse come back.
          ASSERT_TRUE(bluez.removeMouse(mouse)) << bluez.error();
          ASSERT_TRUE(bluez.removeAdapter()) << bluez.error();
          EXPECT_TRUE(p.serveUntil([&] { return Program::nothingHeld(p.hostState()); }))
              << p.hostState().dump();
          bluez.addAdapter();
          mouse = bluez.addMouse("hci0", address, true);
          comesBack("the adapter");
          ASSERT_TRUE(press()) << p.hostState().dump();

          p.screen()->exitStreamRequested();
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
          EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
        });
      },
      240);
}

// The mouse's device (with its GATT objects), or the adapter with it, goes and comes back at the
// same address, connected, several times in quick succession (each return well before the set-up
// of the one before could finish). After the last return the mouse moves the host, every time.
struct QuickReturns {
  const char* name;
  int cycles;
  bool adapterToo;
};

class BluetoothMouseQuickReturnsE2ETest : public BluetoothMouseE2ETest,
                                          public ::testing::WithParamInterface<QuickReturns> {};

TEST_P(BluetoothMouseQuickReturnsE2ETest, TheMouseMovesTheHostAfterTheLastReturn) {
  const QuickReturns scenario = GetParam();
  inChild(
      [scenario] {
        base::test::ScopedTempContainer container;
        FakeBlueZ bluez;
        ASSERT_TRUE(bluez.ok()) << bluez.error();
        bluez.addAdapter();
        const std::string address = "AA:BB:CC:DD:EE:01";
        FakeBlueZ::Mouse mouse = bluez.addMouse("hci0", address, true);
        ASSERT_FALSE(mouse.xyReport.empty()) << bluez.error();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bluez.address().c_str(), 1);
        storeBluetoothMouseOption();

        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch(kServiceSeed)) << p.describe();
          auto notifying = [&] {
            return p.serveUntil([&] {
              return countCalls(bluez.methodCalls(mouse.xyReport), "AcquireNotify") >= 1 &&
                     countCalls(bluez.methodCalls(mouse.buttonsReport), "AcquireNotify") >= 1;
            });
          };
          ASSERT_TRUE(notifying()) << "the mouse's reports were not turned on";
          ASSERT_TRUE(bluez.notify(mouse.buttonsReport, "[byte 0x01, 0x00, 0x00]"));
          ASSERT_TRUE(p.serveUntil([&] { return p.state("buttons", 0) == 1; }))
              << p.hostState().dump();

          // The loop is served a little between the steps, less than a set-up takes: the steps
          // of earlier returns are still under way at the next. The gaps are counted from the
          // last return, so the last two returns of every scenario are spaced alike.
          const double removedFor[] = {0.01, 0, 0.002, 0.05, 0.03};
          const double backFor[] = {0, 0.03, 0.01, 0, 0.002};
          double returned = 0;
          for (int i = 0; i < scenario.cycles; ++i) {
            const int fromLast = scenario.cycles - 1 - i;
            ASSERT_TRUE(bluez.removeMouse(mouse)) << bluez.error();
            if (scenario.adapterToo) {
              ASSERT_TRUE(bluez.removeAdapter()) << bluez.error();
            }
            p.serve(removedFor[fromLast % 5]);
            if (scenario.adapterToo) bluez.addAdapter();
            mouse = bluez.addMouse("hci0", address, true);
            ASSERT_FALSE(mouse.xyReport.empty()) << bluez.error();
            returned = base::Clock::now();
            if (fromLast > 0) p.serve(backFor[fromLast % 5]);
          }
          EXPECT_TRUE(p.serveUntil([&] { return Program::nothingHeld(p.hostState()); }))
              << p.hostState().dump();
          const bool on = notifying();
          std::printf(
              "%s: the reports were %s %.2f s after the last return "
              "(Protocol Mode written %zu times, AcquireNotify %zu and %zu)\n",
              scenario.name, on ? "on" : "still off", base::Clock::now() - returned,
              countCalls(bluez.methodCalls(mouse.protocolMode), "WriteValue"),
              countCalls(bluez.methodCalls(mouse.xyReport), "AcquireNotify"),
              countCalls(bluez.methodCalls(mouse.buttonsReport), "AcquireNotify"));
          ASSERT_TRUE(on) << "the mouse did not come back";
          EXPECT_GE(countCalls(bluez.methodCalls(mouse.protocolMode), "WriteValue"), 1u)
              << "the Protocol Mode was not written to the mouse that came back";

          const base::Value before = p.hostState()["pointer"];
          ASSERT_EQ(before.size(), 2u) << p.hostState().dump();
          for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(bluez.notify(mouse.xyReport, "[byte 0x05, 0x00, 0x00]")) << bluez.error();
          }
          EXPECT_TRUE(p.serveUntil([&] {
            return p.hostState()["pointer"] ==
                   base::Value{before[0].get<int>() + 4, before[1].get<int>()};
          })) << "from " << before.dump() << ": " << p.hostState().dump();

          p.screen()->exitStreamRequested();
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
        });
      },
      240);
}

INSTANTIATE_TEST_SUITE_P(Cycles, BluetoothMouseQuickReturnsE2ETest,
                         ::testing::Values(QuickReturns{"TwoDeviceReturns", 2, false},
                                           QuickReturns{"FiveDeviceReturns", 5, false},
                                           QuickReturns{"TwoAdapterAndDeviceReturns", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no BlueZ on the system bus the stream works as before, and one line says why.
TEST_F(BluetoothMouseE2ETest, WithoutBlueZTheStreamRunsAndOneLineSaysWhy) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        FakeBlueZ bluez(FakeBlueZ::Options{.startMock = false});
        ASSERT_TRUE(bluez.ok()) << bluez.error();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bluez.address().c_str(), 1);
        storeBluetoothMouseOption();

        Program p("");
        CapturedStderr captured((p.folder() / "stderr.txt").string());
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch(kServiceSeed)) << p.describe();
          ASSERT_TRUE(p.screen()->streamView()->bluetoothMouse()->isStarted());
          const gfx::Size size = p.window()->bounds().size;
          // The pointer over the host's picture, so that the keyboard is the stream's too.
          p.movePointer({size.width * 0.5, size.height * 0.75});
          p.movePointer({size.width * 0.55, size.height * 0.75});
          p.focusWindow();
          for (KeySym sym : {XK_h, XK_i}) {
            p.key(sym, true);
            p.key(sym, false);
          }
          EXPECT_TRUE(p.serveUntil([&] { return p.state("text", std::string()) == "hi"; }))
              << p.hostState().dump();
          p.screen()->exitStreamRequested();
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
          EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
        });
        const std::string text = captured.restore();
        std::istringstream lines(text);
        int said = 0;
        for (std::string line; std::getline(lines, line);) {
          if (line.rfind("farview: bluetooth:", 0) == 0) ++said;
        }
        EXPECT_EQ(said, 1) << text;
      },
      240);
}

}  // namespace
}  // namespace farview
