// Small helpers of the stream runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class AlertController;
}

namespace farview {

class Utils {
 public:
  // n bytes from the system's cryptographic random source.
  static std::vector<uint8_t> randomBytes(size_t n);
  // Each pair of characters is one byte. A pair that is not wholly hexadecimal reads as far as its
  // leading hexadecimal digits go (0 when there are none); an odd last character is read alone.
  static std::vector<uint8_t> hexToBytes(std::string_view hex);
  // Two upper-case hexadecimal digits per byte.
  static std::string bytesToHex(const std::vector<uint8_t>& bytes);
  // True when an active network interface is a tunnel: its name contains "tap", "tun", "ppp"
  // or "ipsec".
  static bool isActiveNetworkVPN();
  // The launch-failure alert offers no help option; kept so the alert's code reads as designed.
  static void addHelpOptionToDialog(const std::shared_ptr<ui::AlertController>& dialog);
};

}  // namespace farview
