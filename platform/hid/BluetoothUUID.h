// A Bluetooth UUID. The 16- and 32-bit short forms ("2A4D") stand for UUIDs of the Bluetooth base
// ("00002a4d-0000-1000-8000-00805f9b34fb"), so every form of one UUID compares equal, in any case.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hid {

class BluetoothUUID {
 public:
  // No UUID: it equals nothing, itself included.
  BluetoothUUID() = default;
  // "2A4D", "00002A4D" or the 128-bit form with its four dashes; anything else is no UUID.
  static BluetoothUUID fromString(std::string_view text);

  bool isValid() const { return valid_; }
  // The 128-bit form in lower case (as BlueZ writes it); empty for no UUID.
  std::string string() const;
  bool operator==(const BluetoothUUID& other) const {
    return valid_ && other.valid_ && bytes_ == other.bytes_;
  }

 private:
  std::array<uint8_t, 16> bytes_{};
  bool valid_ = false;
};

}  // namespace hid
