// The encoding's writer: one growing buffer, filled front to back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/jce/ZZDJceStream.h"
#include "core/jce/ZZDJceValue.h"

namespace zozod {

class ZZDJceObject;

class ZZDJceOutputStreamV2 : public ZZDJceStream {
 public:
  static constexpr int32_t kDefaultCapacity = 4096;

  ZZDJceOutputStreamV2() : ZZDJceOutputStreamV2(kDefaultCapacity) {}
  // A capacity below 2 becomes 1.
  explicit ZZDJceOutputStreamV2(int32_t bufferSize);
  static ZZDJceOutputStreamV2 streamWithCapability(int32_t n);
  ~ZZDJceOutputStreamV2() override = default;
  ZZDJceOutputStreamV2(ZZDJceOutputStreamV2&&) = default;
  ZZDJceOutputStreamV2& operator=(ZZDJceOutputStreamV2&&) = default;

  // Makes room for n more bytes, doubling the capacity; output never reaches 2^31 bytes.
  void preventBufferOverflow(int64_t n);

  void writeTag(int tag, ZZDJceType type);
  void writeInt1(int8_t value);
  void writeInt2(int16_t value);
  void writeInt4(int32_t value);
  void writeInt8(int64_t value);
  void writeBytes(const void* bytes, size_t size);

  // Values with a head. An integer takes the smallest width that holds it; 0 is a bare head.
  void writeInt(int64_t value, int tag);
  void writeFloat(float value, int tag);
  void writeDouble(double value, int tag);
  void writeNumber(const ZZDJceNumber& value, int tag);
  void writeString(std::string_view value, int tag);
  void writeData(ByteView value, int tag);
  void writeObject(const ZZDJceObject& value, int tag);
  void writeDictionary(const ZZDJceValue::Map& value, int tag);
  void writeArray(const ZZDJceValue::List& value, int tag);

  // The optional forms: no value writes nothing, or fails when the field is required.
  void writeNumber(const std::optional<ZZDJceNumber>& value, int tag, bool required);
  void writeString(const std::optional<std::string>& value, int tag, bool required);
  void writeData(const std::optional<Bytes>& value, int tag, bool required);
  void writeObject(const ZZDJceObject* value, int tag, bool required);
  // Dispatches on the value's kind; no value at all fails whatever `required` says.
  void writeAnything(const ZZDJceValue& value, int tag, bool required);

  // Overwrites 4 bytes already written, big-endian (the packet's leading length).
  void patchInt4(int32_t offset, uint32_t value);

  ByteView bytes() const { return {buffer_.get(), static_cast<size_t>(cursor_)}; }
  Bytes data() const { return Bytes(buffer_.get(), buffer_.get() + cursor_); }

 protected:
  const std::uint8_t* streamBytes() const override { return buffer_.get(); }
  int32_t contentSize() const override { return cursor_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  uint8_t* reserve(int64_t n) {
    if (static_cast<int64_t>(streamSize_) - cursor_ < n) preventBufferOverflow(n);
    return buffer_.get() + cursor_;
  }

  std::unique_ptr<std::uint8_t, Free> buffer_;
};

}  // namespace zozod
