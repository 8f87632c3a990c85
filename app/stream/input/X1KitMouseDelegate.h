// What a Bluetooth LE mouse reports: movement, buttons 0-2, wheel steps and its connection. Every
// method is optional. `identifier` names the mouse (its peripheral's identifier).
#pragma once

#include <cstdint>
#include <string>

namespace farview {

class X1KitMouseDelegate {
 public:
  virtual ~X1KitMouseDelegate() = default;
  virtual void connectedStateDidChangeWithIdentifier(const std::string& /*identifier*/,
                                                     bool /*isConnected*/) {}
  virtual void mouseDidMoveWithIdentifier(const std::string& /*identifier*/, int16_t /*deltaX*/,
                                          int16_t /*deltaY*/) {}
  virtual void mouseDownWithIdentifier(const std::string& /*identifier*/, unsigned /*button*/) {}
  virtual void mouseUpWithIdentifier(const std::string& /*identifier*/, unsigned /*button*/) {}
  virtual void wheelDidScrollWithIdentifier(const std::string& /*identifier*/, int8_t /*deltaZ*/) {}
};

}  // namespace farview
