// What a Bluetooth mouse client reported, as short lines ("move -1,0", "down 0", "YES AA:BB").
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "stream/input/X1KitMouseDelegate.h"

namespace farview::testing {

class RecordingMouseDelegate : public X1KitMouseDelegate {
 public:
  // Only this line carries the identifier; the movement, button and wheel lines drop it, so
  // reports from two mice cannot be told apart there.
  void connectedStateDidChangeWithIdentifier(const std::string& id, bool connected) override {
    log.push_back(std::string(connected ? "YES " : "NO ") + id);
  }
  void mouseDidMoveWithIdentifier(const std::string&, int16_t x, int16_t y) override {
    log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void mouseDownWithIdentifier(const std::string&, unsigned button) override {
    log.push_back("down " + std::to_string(button));
  }
  void mouseUpWithIdentifier(const std::string&, unsigned button) override {
    log.push_back("up " + std::to_string(button));
  }
  // std::to_string() promotes the int8_t to int, so z is written as a number and not as a
  // character: -1 gives "wheel -1".
  void wheelDidScrollWithIdentifier(const std::string&, int8_t z) override {
    log.push_back("wheel " + std::to_string(z));
  }
  // Hands over the log and leaves it empty, so the next call holds only what was reported in
  // between.
  std::vector<std::string> take() { return std::exchange(log, {}); }
  // Compares whole lines, and sees nothing that take() has already handed out.
  bool has(const std::string& line) const {
    for (const auto& l : log) {
      if (l == line) return true;
    }
    return false;
  }
  std::vector<std::string> log;
};

}  // namespace farview::testing
