#include "core/jce/ZZDJceOutputStreamV2.h"

#include <bit>
#include <cstring>
#include <limits>

#include "core/jce/ZZDJceException.h"
#include "core/jce/ZZDJceObject.h"

namespace zozod {

namespace {

constexpr const char* kPrevent = "-[ZZDJceOutputStreamV2 preventBufferOverflow:]";

inline void store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void store64(uint8_t* p, uint64_t v) {
  store32(p, static_cast<uint32_t>(v >> 32));
  store32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace

ZZDJceOutputStreamV2::ZZDJceOutputStreamV2(int32_t bufferSize) {
  streamSize_ = bufferSize < 2 ? 1 : bufferSize;
  buffer_.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(streamSize_))));
  if (!buffer_) wupFail(kPrevent, 127, "_streamBuffer");
}

ZZDJceOutputStreamV2 ZZDJceOutputStreamV2::streamWithCapability(int32_t n) {
  int64_t capacity = static_cast<int64_t>(n) + 64;
  if (capacity > std::numeric_limits<int32_t>::max()) wupFail(kPrevent, 127, "_streamBuffer");
  return ZZDJceOutputStreamV2(static_cast<int32_t>(capacity));
}

void ZZDJceOutputStreamV2::preventBufferOverflow(int64_t n) {
  if (streamSize_ == 0 || !buffer_) wupFail(kPrevent, 123, "_streamSize != 0");
  int64_t capacity = streamSize_;
  while (capacity - cursor_ < n) capacity *= 2;
  if (capacity == streamSize_) return;
  // Sizes are signed 32-bit: refuse rather than wrap.
  if (capacity > std::numeric_limits<int32_t>::max()) {
    if (static_cast<int64_t>(cursor_) + n > std::numeric_limits<int32_t>::max()) {
      wupFail(kPrevent, 127, "_streamBuffer");
    }
    capacity = std::numeric_limits<int32_t>::max();
  }
  auto* grown = static_cast<uint8_t*>(std::realloc(buffer_.get(), static_cast<size_t>(capacity)));
  if (!grown) wupFail(kPrevent, 127, "_streamBuffer");
  buffer_.release();
  buffer_.reset(grown);
  streamSize_ = static_cast<int32_t>(capacity);
}

void ZZDJceOutputStreamV2::writeTag(int tag, ZZDJceType type) {
  auto code = static_cast<uint8_t>(type);
  if (tag < 15) {
    *reserve(1) = static_cast<uint8_t>((tag << 4) | (code & 0x0F));
    cursor_ += 1;
  } else {
    uint8_t* p = reserve(2);
    p[0] = static_cast<uint8_t>(0xF0 | code);
    p[1] = static_cast<uint8_t>(tag);
    cursor_ += 2;
  }
}

void ZZDJceOutputStreamV2::writeInt1(int8_t value) {
  *reserve(1) = static_cast<uint8_t>(value);
  cursor_ += 1;
}

void ZZDJceOutputStreamV2::writeInt2(int16_t value) {
  store16(reserve(2), static_cast<uint16_t>(value));
  cursor_ += 2;
}

void ZZDJceOutputStreamV2::writeInt4(int32_t value) {
  store32(reserve(4), static_cast<uint32_t>(value));
  cursor_ += 4;
}

void ZZDJceOutputStreamV2::writeInt8(int64_t value) {
  store64(reserve(8), static_cast<uint64_t>(value));
  cursor_ += 8;
}

void ZZDJceOutputStreamV2::writeBytes(const void* bytes, size_t size) {
  if (size == 0) return;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    wupFail(kPrevent, 127, "_streamBuffer");
  }
  std::memcpy(reserve(static_cast<int64_t>(size)), bytes, size);
  cursor_ += static_cast<int32_t>(size);
}

void ZZDJceOutputStreamV2::writeInt(int64_t value, int tag) {
  if (value == 0) {
    writeTag(tag, ZZDJceType::ZeroTag);
  } else if (value == static_cast<int8_t>(value)) {
    writeTag(tag, ZZDJceType::Int8);
    writeInt1(static_cast<int8_t>(value));
  } else if (value == static_cast<int16_t>(value)) {
    writeTag(tag, ZZDJceType::Int16);
    writeInt2(static_cast<int16_t>(value));
  } else if (value == static_cast<int32_t>(value)) {
    writeTag(tag, ZZDJceType::Int32);
    writeInt4(static_cast<int32_t>(value));
  } else {
    writeTag(tag, ZZDJceType::Int64);
    writeInt8(value);
  }
}

void ZZDJceOutputStreamV2::writeFloat(float value, int tag) {
  writeTag(tag, ZZDJceType::Float);
  writeInt4(std::bit_cast<int32_t>(value));
}

void ZZDJceOutputStreamV2::writeDouble(double value, int tag) {
  writeTag(tag, ZZDJceType::Double);
  writeInt8(std::bit_cast<int64_t>(value));
}

void ZZDJceOutputStreamV2::writeNumber(const ZZDJceNumber& value, int tag) {
  switch (value.kind) {
    case ZZDJceNumber::Kind::Double:
      writeDouble(value.real, tag);
      break;
    case ZZDJceNumber::Kind::Float:
      writeFloat(static_cast<float>(value.real), tag);
      break;
    default:
      writeInt(value.integer, tag);
  }
}

void ZZDJceOutputStreamV2::writeString(std::string_view value, int tag) {
  if (value.size() < 256) {
    writeTag(tag, ZZDJceType::String1);
    writeInt1(static_cast<int8_t>(static_cast<uint8_t>(value.size())));
  } else {
    if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      wupFail(kPrevent, 127, "_streamBuffer");
    }
    writeTag(tag, ZZDJceType::String4);
    writeInt4(static_cast<int32_t>(value.size()));
  }
  writeBytes(value.data(), value.size());
}

void ZZDJceOutputStreamV2::writeData(ByteView value, int tag) {
  if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    wupFail(kPrevent, 127, "_streamBuffer");
  }
  writeTag(tag, ZZDJceType::SimpleList);
  writeTag(0, ZZDJceType::Int8);
  writeInt(static_cast<int64_t>(value.size()), 0);
  writeBytes(value.data(), value.size());
}

void ZZDJceOutputStreamV2::writeObject(const ZZDJceObject& value, int tag) {
  // The nested fields go straight into this buffer: the same bytes as packing them apart and
  // copying, without the copy.
  writeTag(tag, ZZDJceType::StructBegin);
  value.pack(*this);
  writeTag(0, ZZDJceType::StructEnd);
}

void ZZDJceOutputStreamV2::writeDictionary(const ZZDJceValue::Map& value, int tag) {
  writeTag(tag, ZZDJceType::Map);
  writeInt(static_cast<int64_t>(value.size()), 0);
  for (const auto& [key, element] : value) {
    writeAnything(key, 0, true);
    writeAnything(element, 1, true);
  }
}

void ZZDJceOutputStreamV2::writeArray(const ZZDJceValue::List& value, int tag) {
  writeTag(tag, ZZDJceType::List);
  writeInt(static_cast<int64_t>(value.size()), 0);
  for (const auto& element : value) writeAnything(element, 0, true);
}

void ZZDJceOutputStreamV2::writeNumber(const std::optional<ZZDJceNumber>& value, int tag,
                                       bool required) {
  if (!value) {
    if (required)
      wupFail("-[ZZDJceOutputStreamV2 writeNumber:tag:required:]", 257, "required == __objc_no");
    return;
  }
  writeNumber(*value, tag);
}

void ZZDJceOutputStreamV2::writeString(const std::optional<std::string>& value, int tag,
                                       bool required) {
  if (!value) {
    if (required)
      wupFail("-[ZZDJceOutputStreamV2 writeString:tag:required:]", 292, "required == __objc_no");
    return;
  }
  writeString(std::string_view(*value), tag);
}

void ZZDJceOutputStreamV2::writeData(const std::optional<Bytes>& value, int tag, bool required) {
  if (!value) {
    if (required)
      wupFail("-[ZZDJceOutputStreamV2 writeData:tag:required:]", 314, "required == __objc_no");
    return;
  }
  writeData(ByteView(*value), tag);
}

void ZZDJceOutputStreamV2::writeObject(const ZZDJceObject* value, int tag, bool required) {
  if (!value) {
    if (required)
      wupFail("-[ZZDJceOutputStreamV2 writeObject:tag:required:]", 276, "required == __objc_no");
    return;
  }
  writeObject(*value, tag);
}

void ZZDJceOutputStreamV2::writeAnything(const ZZDJceValue& value, int tag, bool required) {
  switch (value.kind()) {
    case ZZDJceValue::Kind::Map:
      return writeDictionary(value.asMap(), tag);
    case ZZDJceValue::Kind::List:
      return writeArray(value.asList(), tag);
    case ZZDJceValue::Kind::Number:
      return writeNumber(value.asNumber(), tag);
    case ZZDJceValue::Kind::Record:
      return writeObject(*value.asRecord(), tag);
    case ZZDJceValue::Kind::String:
      return writeString(std::string_view(value.asString()), tag);
    case ZZDJceValue::Kind::Data:
      return writeData(ByteView(value.asData()), tag);
    case ZZDJceValue::Kind::None:
      break;
  }
  wupFail("-[ZZDJceOutputStreamV2 writeAnything:tag:required:]", 346, "0");
}

void ZZDJceOutputStreamV2::patchInt4(int32_t offset, uint32_t value) {
  if (offset < 0 || static_cast<int64_t>(offset) + 4 > cursor_) {
    wupFail(kPrevent, 123, "_streamSize != 0");
  }
  store32(buffer_.get() + offset, value);
}

}  // namespace zozod
