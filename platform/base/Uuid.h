// Random (version 4) UUIDs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace base {

class Uuid {
 public:
  static Uuid random();

  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": 36 characters, upper-case hex.
  std::string uuidString() const;
  // The same in lower case, the form used in identifiers.
  std::string lowercaseString() const;

  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  bool operator==(const Uuid&) const = default;

 private:
  explicit Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}
  std::string format(const char* digits) const;

  std::array<uint8_t, 16> bytes_{};
};

}  // namespace base
