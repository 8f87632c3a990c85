#include "base/BinaryPlistCheck.h"

#include <cstring>
#include <vector>

namespace base {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;

class BinaryPlistCheck {
 public:
  BinaryPlistCheck(std::span<const uint8_t> data, size_t maxDepth, bool allowLoneSurrogates)
      : data_(data), maxDepth_(maxDepth), allowLoneSurrogates_(allowLoneSurrogates) {}

  bool run() { return readTrailer() && readObjects() && checkGraph(); }

 private:
  enum class Kind : uint8_t { Scalar, String, Array, Dictionary };

  struct Object {
    Kind kind = Kind::Scalar;
    size_t refsBegin = 0;  // children in refs_
    size_t refsEnd = 0;
  };

  bool readTrailer() {
    if (data_.size() < kHeaderSize + 1 + kTrailerSize) return false;
    if (std::memcmp(data_.data(), "bplist00", kHeaderSize) != 0) return false;
    const uint8_t* trailer = data_.data() + data_.size() - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    uint64_t count = readBigEndian(trailer + 8, 8);
    uint64_t root = readBigEndian(trailer + 16, 8);
    uint64_t tableStart = readBigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    size_t tableLimit = data_.size() - kTrailerSize;
    // Every object takes at least one byte, so the count is bounded by the object area.
    if (count == 0 || tableStart <= kHeaderSize || tableStart > tableLimit) return false;
    if (count > tableStart - kHeaderSize || root >= count) return false;
    if (count > (tableLimit - tableStart) / offsetSize_) return false;
    count_ = count;
    root_ = root;
    objectsEnd_ = tableStart;
    return true;
  }

  // Reads a length that follows a marker whose low nibble is 0xF. Returns false when malformed.
  bool readLength(size_t at, uint8_t nibble, uint64_t& length, size_t& headerSize) {
    if (nibble != 0x0F) {
      length = nibble;
      headerSize = 1;
      return true;
    }
    if (at + 1 >= objectsEnd_) return false;
    uint8_t marker = data_[at + 1];
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
    size_t size = size_t{1} << (marker & 0x0F);
    if (at + 2 + size > objectsEnd_) return false;
    length = readBigEndian(data_.data() + at + 2, size);
    headerSize = 2 + size;
    return length <= objectsEnd_;  // no object can be longer than the file
  }

  bool readObjects() {
    const uint8_t* table = data_.data() + objectsEnd_;
    objects_.resize(count_);
    for (uint64_t i = 0; i < count_; ++i) {
      uint64_t offset = readBigEndian(table + i * offsetSize_, offsetSize_);
      if (offset < kHeaderSize || offset >= objectsEnd_) return false;
      if (!readObject(static_cast<size_t>(offset), objects_[i])) return false;
    }
    // Dictionary keys must be strings: the parser takes them as such.
    for (const Object& object : objects_) {
      if (object.kind != Kind::Dictionary) continue;
      size_t keys = (object.refsEnd - object.refsBegin) / 2;
      for (size_t k = 0; k < keys; ++k) {
        if (objects_[refs_[object.refsBegin + k]].kind != Kind::String) return false;
      }
    }
    return true;
  }

  bool readObject(size_t at, Object& object) {
    uint8_t marker = data_[at];
    uint8_t type = marker >> 4;
    uint8_t nibble = marker & 0x0F;
    uint64_t payload = 0;
    size_t header = 1;
    switch (type) {
      case 0x0:  // false, true
        if (nibble != 0x8 && nibble != 0x9) return false;
        break;
      case 0x1:  // integer of 1, 2, 4, 8 or 16 bytes
        if (nibble > 4) return false;
        payload = uint64_t{1} << nibble;
        break;
      case 0x2:  // real of 4 or 8 bytes
        if (nibble != 2 && nibble != 3) return false;
        payload = uint64_t{1} << nibble;
        break;
      case 0x3:  // date
        if (nibble != 3) return false;
        payload = 8;
        break;
      case 0x4:  // data
      case 0x5:  // ASCII string
      case 0x6:  // UTF-16 string
        if (!readLength(at, nibble, payload, header)) return false;
        if (type == 0x6) payload *= 2;
        if (at + header + payload > objectsEnd_) return false;
        if (type != 0x4) {
          // The parser asserts that strings hold no NUL character; our writer never makes one.
          object.kind = Kind::String;
          if (hasNul(data_.data() + at + header, payload, type == 0x6 ? 2 : 1)) return false;
          // The parser moves lone surrogates about and pairs them up: such text is ill-formed
          // and refused like any other.
          if (type == 0x6 && !allowLoneSurrogates_ &&
              hasLoneSurrogate(data_.data() + at + header, payload / 2)) {
            return false;
          }
        }
        break;
      case 0x8:  // UID of 1 to 8 bytes
        if (nibble > 7) return false;
        payload = nibble + 1;
        break;
      case 0xA:    // array
      case 0xD: {  // dictionary: keys, then values
        uint64_t entries = 0;
        if (!readLength(at, nibble, entries, header)) return false;
        uint64_t refCount = type == 0xD ? entries * 2 : entries;
        payload = refCount * refSize_;
        if (at + header + payload > objectsEnd_) return false;
        object.kind = type == 0xD ? Kind::Dictionary : Kind::Array;
        object.refsBegin = refs_.size();
        const uint8_t* ref = data_.data() + at + header;
        for (uint64_t r = 0; r < refCount; ++r, ref += refSize_) {
          uint64_t index = readBigEndian(ref, refSize_);
          if (index >= count_) return false;
          refs_.push_back(static_cast<uint32_t>(index));
        }
        object.refsEnd = refs_.size();
        break;
      }
      default:  // null, fill, sets, UTF-8 strings and unknown markers: not ours
        return false;
    }
    return at + header + payload <= objectsEnd_;
  }

  static bool hasNul(const uint8_t* bytes, uint64_t size, size_t unit) {
    for (uint64_t i = 0; i + unit <= size; i += unit) {
      if (bytes[i] == 0 && (unit == 1 || bytes[i + 1] == 0)) return true;
    }
    return false;
  }

  // Big-endian UTF-16 units.
  static bool hasLoneSurrogate(const uint8_t* units, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t unit = (uint32_t{units[2 * i]} << 8) | units[2 * i + 1];
      if (unit < 0xD800 || unit > 0xDFFF) continue;
      if (unit >= 0xDC00 || i + 1 == count) return true;
      const uint32_t next = (uint32_t{units[2 * i + 2]} << 8) | units[2 * i + 3];
      if (next < 0xDC00 || next > 0xDFFF) return true;
      ++i;
    }
    return false;
  }

  // Iterative depth-first walk from the root: no cycle, bounded depth, bounded expansion (the
  // number of nodes the parser builds when it follows every reference).
  bool checkGraph() {
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(objects_.size(), kUnseen);
    std::vector<uint64_t> expanded(objects_.size(), 0);
    const uint64_t budget = 4 * (objects_.size() + refs_.size()) + 1024;

    struct Step {
      uint32_t object;
      size_t next;  // index into refs_
    };
    std::vector<Step> path;
    path.push_back({static_cast<uint32_t>(root_), objects_[root_].refsBegin});
    state[root_] = kOnPath;
    while (!path.empty()) {
      Step& step = path.back();
      const Object& object = objects_[step.object];
      if (step.next < object.refsEnd) {
        uint32_t child = refs_[step.next++];
        if (state[child] == kOnPath) return false;
        if (state[child] == kUnseen) {
          if (path.size() >= maxDepth_) return false;
          state[child] = kOnPath;
          path.push_back({child, objects_[child].refsBegin});
        }
        continue;
      }
      uint64_t total = 1;
      for (size_t r = object.refsBegin; r < object.refsEnd; ++r) {
        total += expanded[refs_[r]];
        if (total > budget) return false;
      }
      expanded[step.object] = total;
      state[step.object] = kDone;
      path.pop_back();
    }
    return true;
  }

  std::span<const uint8_t> data_;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  size_t maxDepth_ = 0;
  bool allowLoneSurrogates_ = false;
  uint64_t count_ = 0;
  uint64_t root_ = 0;
  size_t objectsEnd_ = 0;
  std::vector<Object> objects_;
  std::vector<uint32_t> refs_;
};

}  // namespace

bool isSafeBinaryPropertyList(std::span<const uint8_t> data, size_t maxDepth,
                              bool allowLoneSurrogates) {
  return BinaryPlistCheck(data, maxDepth, allowLoneSurrogates).run();
}

}  // namespace base
