// Fuzz target for a Bluetooth mouse's input reports: any bytes, cut into reports of any length
// (a length byte, then that many bytes; its low bit picks the XY or the buttons-and-wheel report).
// Nothing may crash, every button call must change that button, and when the mouse goes every
// button it holds comes up.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hid/testing/FakeCentral.h"
#include "stream/input/V1Iduro.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

class Checker : public farview::X1KitMouseDelegate {
 public:
  void mouseDownWithIdentifier(const std::string&, unsigned button) override {
    if (button > 2 || held[button]) fail("a button went down twice or out of range");
    held[button] = true;
  }
  void mouseUpWithIdentifier(const std::string&, unsigned button) override {
    if (button > 2 || !held[button]) fail("a button came up that was not down");
    held[button] = false;
  }
  void mouseDidMoveWithIdentifier(const std::string&, int16_t x, int16_t y) override {
    if (x < -2048 || x > 2047 || y < -2048 || y > 2047) fail("a delta outside 12 bits");
  }
  bool held[3] = {false, false, false};
};

std::shared_ptr<hid::Characteristic> report(const std::shared_ptr<hid::Service>& service,
                                            uint8_t id) {
  auto c = std::make_shared<hid::Characteristic>(farview::V1Iduro::characteristicReport(),
                                                 "report", service);
  auto reference = std::make_shared<hid::Descriptor>(
      farview::V1Iduro::descriptorReportReference(), "reference", c);
  reference->setValue(hid::BluetoothBytes{id, 0x01});
  c->setDescriptors({reference});
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto checker = std::make_shared<Checker>();
  auto client = std::make_shared<farview::V1Iduro>();
  client->setDelegate(checker);
  auto mouse = std::make_shared<hid::testing::FakePeripheral>("fuzz", std::weak_ptr<hid::testing::FakeCentral>());
  auto service = std::make_shared<hid::Service>(farview::V1Iduro::X1Service(), "service", mouse);
  auto buttons = report(service, 0x01);
  auto xy = report(service, 0x02);
  service->setCharacteristics({buttons, xy});
  mouse->setServices({service});
  client->mX1Array().push_back(mouse);
  mouse->setDelegate(client);

  size_t at = 0;
  while (at < size) {
    const uint8_t header = data[at++];
    const size_t length = std::min<size_t>(header >> 1, size - at);
    mouse->deliverValue(header & 1 ? xy : buttons,
                        hid::BluetoothBytes(data + at, data + at + length));
    at += length;
  }
  client->releaseHeldButtons();
  for (bool held : checker->held) {
    if (held) fail("a button stayed held");
  }
  return 0;
}
