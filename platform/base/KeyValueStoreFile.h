// Reads a store's LMDB data file from its bytes without trusting any of them: every page number,
// offset and size is checked before it is followed, so a damaged file is recognised (and its
// readable values recovered) where the library itself would crash or return wrong values. Only the
// pages the trees reach are read, so a file of any size is checked in the memory its live pages
// take.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct KeyValueStoreFileCheck {
  struct Entry {
    std::string key;
    std::vector<uint8_t> value;
  };
  // True when the library may use the file as it is: both meta pages readable and consistent,
  // every page of the live trees well formed and in key order, the free list sound, every page
  // accounted for once and every value accepted by the caller.
  bool sound = false;
  // What made the file unsound (empty when sound).
  std::string problem;
  // Every value reachable through undamaged pages and accepted, in key order.
  std::vector<Entry> entries;
  // How many values the file says it holds.
  uint64_t declaredEntries = 0;

  using AcceptValue = std::function<bool(std::string_view key, std::span<const uint8_t> value)>;
  // Fills `out` with the `size` bytes at `offset`; false when they cannot be read.
  using Reader = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

  // `acceptValue` checks one stored value (its checksum); a refused value makes the file unsound
  // and is left out of `entries`.
  static KeyValueStoreFileCheck check(std::span<const uint8_t> bytes,
                                      const AcceptValue& acceptValue);
  // The same for a file of `fileSize` bytes read through `read`.
  static KeyValueStoreFileCheck check(uint64_t fileSize, const Reader& read,
                                      const AcceptValue& acceptValue);
};

}  // namespace base
