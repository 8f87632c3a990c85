// The tag-length-value encoding shared by the SDK's wire records and stored files: every value is
// a head (tag and type code) followed by a big-endian payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zozod {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class ZZDJceType : std::uint8_t {
  Int8 = 0,
  Int16 = 1,
  Int32 = 2,
  Int64 = 3,
  Float = 4,
  Double = 5,
  String1 = 6,
  String4 = 7,
  Map = 8,
  List = 9,
  StructBegin = 10,
  StructEnd = 11,
  ZeroTag = 12,
  SimpleList = 13,
};

// Base of both streams: a byte range and a cursor into it.
class ZZDJceStream {
 public:
  int32_t streamSize() const { return streamSize_; }
  int32_t cursor() const { return cursor_; }

  // The bytes before the cursor, " ^cursor ", then the bytes from the cursor on.
  std::string description() const;

 protected:
  virtual ~ZZDJceStream() = default;
  virtual const std::uint8_t* streamBytes() const = 0;
  // Bytes that hold data: the writer's output so far or the reader's whole input.
  virtual int32_t contentSize() const = 0;

  int32_t streamSize_ = 0;
  int32_t cursor_ = 0;
};

// "<0a0b0c0d 0e>": the usual dump of a byte buffer, grouped by four bytes.
std::string describeBytes(ByteView bytes);

}  // namespace zozod
