#include "stream/session/Utils.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <array>

#include "base/Random.h"
#include "kit/StringHelpers.h"

namespace farview {
namespace {

int hexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<uint8_t> Utils::randomBytes(size_t n) {
  std::string bytes = base::randomBytes(n);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> Utils::hexToBytes(std::string_view hex) {
  std::vector<uint8_t> bytes;
  bytes.reserve((hex.size() + 1) / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2 && j < hex.size(); ++j) {
      int digit = hexNibble(hex[j]);
      if (digit < 0) break;
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

std::string Utils::bytesToHex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xf]);
  }
  return hex;
}

bool Utils::isActiveNetworkVPN() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  static constexpr std::array<std::string_view, 4> kTunnelNames = {"tap", "tun", "ppp", "ipsec"};
  bool found = false;
  for (ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_name || !(entry->ifa_flags & IFF_UP)) continue;
    std::string_view name = entry->ifa_name;
    for (std::string_view tunnel : kTunnelNames) {
      if (kit::containsString(name, tunnel)) found = true;
    }
  }
  freeifaddrs(interfaces);
  return found;
}

void Utils::addHelpOptionToDialog(const std::shared_ptr<ui::AlertController>&) {}

}  // namespace farview
