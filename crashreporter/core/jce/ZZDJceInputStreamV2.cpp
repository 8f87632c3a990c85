#include "core/jce/ZZDJceInputStreamV2.h"

#include <bit>
#include <cstring>
#include <limits>

#include "base/Strings.h"
#include "core/jce/ZZDJceException.h"
#include "core/jce/ZZDJceObject.h"
#include "core/jce/ZZDJceRegistry.h"

namespace zozod {

namespace {

constexpr const char* kReadBytes = "-[ZZDJceInputStreamV2 readBytes:]";
constexpr const char* kReadObject = "-[ZZDJceInputStreamV2 readObject:required:description:]";
constexpr const char* kReadAnything = "-[ZZDJceInputStreamV2 readAnything:required:description:]";
constexpr const char* kRequired = "required == __objc_no";

inline uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t load32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t load64(const uint8_t* p) { return (uint64_t{load32(p)} << 32) | load32(p + 4); }

// Most wire text is ASCII; only the rest goes through the full check.
bool validUtf8(ByteView bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  for (; i < bytes.size(); ++i) {
    if (bytes[i] & 0x80) {
      return base::isValidUtf8(
          std::string_view(reinterpret_cast<const char*>(bytes.data() + i), bytes.size() - i));
    }
  }
  return true;
}

bool isClass(const std::string& name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace

ZZDJceInputStreamV2::ZZDJceInputStreamV2(ByteView data) : data_(data) {
  if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    wupFail(kReadBytes, 239, "_cursor + length <= _streamSize");
  }
  streamSize_ = static_cast<int32_t>(data.size());
  budget_ = kBudgetFloor + kBudgetPerInputByte * static_cast<int64_t>(data.size());
}

ZZDJceInputStreamV2::DepthScope::DepthScope(ZZDJceInputStreamV2& in) : in_(in) {
  if (in_.depth_ >= kMaxDepth) wupFail(kReadAnything, 0, "depth < kMaxDepth");
  ++in_.depth_;
}

const uint8_t* ZZDJceInputStreamV2::need(int64_t n) {
  if (n < 0 || n > static_cast<int64_t>(streamSize_) - cursor_) {
    wupFail(kReadBytes, 239, "_cursor + length <= _streamSize");
  }
  return data_.data() + cursor_;
}

bool ZZDJceInputStreamV2::peakHead() {
  if (atEnd()) return false;
  uint8_t first = data_[static_cast<size_t>(cursor_)];
  int type = first & 0x0F;
  int tag = first >> 4;
  if (tag == 15) {
    // The second byte of a two-byte head must be there too.
    tag = need(2)[1];
  }
  headType_ = type;
  headTag_ = tag;
  return true;
}

void ZZDJceInputStreamV2::readHead() {
  if (!peakHead()) wupFail(kReadBytes, 239, "_cursor + length <= _streamSize");
  cursor_ += (data_[static_cast<size_t>(cursor_)] >> 4) == 15 ? 2 : 1;
}

int8_t ZZDJceInputStreamV2::readInt1() {
  auto v = static_cast<int8_t>(*need(1));
  cursor_ += 1;
  return v;
}

int16_t ZZDJceInputStreamV2::readInt2() {
  auto v = static_cast<int16_t>(load16(need(2)));
  cursor_ += 2;
  return v;
}

int32_t ZZDJceInputStreamV2::readInt4() {
  auto v = static_cast<int32_t>(load32(need(4)));
  cursor_ += 4;
  return v;
}

int64_t ZZDJceInputStreamV2::readInt8() {
  auto v = static_cast<int64_t>(load64(need(8)));
  cursor_ += 8;
  return v;
}

float ZZDJceInputStreamV2::readFloat() { return std::bit_cast<float>(readInt4()); }

double ZZDJceInputStreamV2::readDouble() { return std::bit_cast<double>(readInt8()); }

ByteView ZZDJceInputStreamV2::readView(int64_t n) {
  const uint8_t* p = need(n);
  cursor_ += static_cast<int32_t>(n);
  return ByteView(p, static_cast<size_t>(n));
}

Bytes ZZDJceInputStreamV2::readBytes(int64_t n) {
  ByteView view = readView(n);
  return Bytes(view.begin(), view.end());
}

void ZZDJceInputStreamV2::skip(int64_t n) {
  need(n);
  cursor_ += static_cast<int32_t>(n);
}

int64_t ZZDJceInputStreamV2::readInt(int tag) {
  readHead();
  if (headTag_ != tag) wupFail("-[ZZDJceInputStreamV2 readInt:]", 185, "_headTag == tag");
  switch (static_cast<ZZDJceType>(headType_)) {
    case ZZDJceType::ZeroTag:
      return 0;
    case ZZDJceType::Int8:
      return readInt1();
    case ZZDJceType::Int16:
      return readInt2();
    case ZZDJceType::Int32:
      return readInt4();
    case ZZDJceType::Int64:
      return readInt8();
    default:
      wupFail("-[ZZDJceInputStreamV2 readInt:]", 198, "0");
  }
}

float ZZDJceInputStreamV2::readFloat(int tag) {
  readHead();
  if (headTag_ != tag) wupFail("-[ZZDJceInputStreamV2 readFloat:]", 206, "_headTag == tag");
  if (headType_ != 4) wupFail("-[ZZDJceInputStreamV2 readFloat:]", 207, "_headType == (4)");
  return readFloat();
}

double ZZDJceInputStreamV2::readDouble(int tag) {
  readHead();
  if (headTag_ != tag) wupFail("-[ZZDJceInputStreamV2 readDouble:]", 216, "_headTag == tag");
  if (headType_ != 5) wupFail("-[ZZDJceInputStreamV2 readDouble:]", 217, "_headType == (5)");
  return readDouble();
}

bool ZZDJceInputStreamV2::fieldPresent(int tag, bool required, const char* operation, long line) {
  if (peakHead() && headTag_ == tag) return true;
  if (required) wupFail(operation, line, kRequired);
  return false;
}

std::optional<ZZDJceNumber> ZZDJceInputStreamV2::readNumber(int tag, bool required) {
  if (!fieldPresent(tag, required, "-[ZZDJceInputStreamV2 readNumber:required:]", 264)) {
    return std::nullopt;
  }
  readHead();
  using K = ZZDJceNumber::Kind;
  switch (static_cast<ZZDJceType>(headType_)) {
    case ZZDJceType::Int8:
      return ZZDJceNumber::ofInt(readInt1(), K::Int8);
    case ZZDJceType::Int16:
      return ZZDJceNumber::ofInt(readInt2(), K::Int16);
    case ZZDJceType::Int32:
      return ZZDJceNumber::ofInt(readInt4(), K::Int32);
    case ZZDJceType::Int64:
      return ZZDJceNumber::ofInt(readInt8(), K::Int64);
    case ZZDJceType::Float:
      return ZZDJceNumber::ofFloat(readFloat());
    case ZZDJceType::Double:
      return ZZDJceNumber::ofDouble(readDouble());
    case ZZDJceType::ZeroTag:
      return ZZDJceNumber::ofInt(0, K::Int8);
    default:
      wupFail("-[ZZDJceInputStreamV2 readNumber:required:]", 287, "0");
  }
}

std::optional<std::string> ZZDJceInputStreamV2::readString(int tag, bool required) {
  constexpr const char* kOp = "-[ZZDJceInputStreamV2 readString:required:]";
  if (!fieldPresent(tag, required, kOp, 298)) return std::nullopt;
  readHead();
  int64_t length;
  if (headType_ == static_cast<int>(ZZDJceType::String1)) {
    length = static_cast<uint8_t>(readInt1());
  } else if (headType_ == static_cast<int>(ZZDJceType::String4)) {
    length = readInt4();
    if (length < 0) wupFail(kOp, 0, "length >= 0");
  } else {
    wupFail(kOp, 326, "0");
  }
  ByteView text = readView(length);
  if (!validUtf8(text)) return std::string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::optional<Bytes> ZZDJceInputStreamV2::readData(int tag, bool required) {
  constexpr const char* kOp = "-[ZZDJceInputStreamV2 readData:required:]";
  if (!fieldPresent(tag, required, kOp, 336)) return std::nullopt;
  readHead();
  if (headType_ != static_cast<int>(ZZDJceType::SimpleList)) {
    wupFail(kOp, 342, "_headType == (13)");
  }
  readHead();
  if (headType_ != 0 || headTag_ != 0) wupFail(kOp, 344, "_headType == (0) && _headTag == 0");
  int64_t count = readInt(0);
  if (count < 0) wupFail(kOp, 0, "count >= 0");
  return readBytes(count);
}

int64_t ZZDJceInputStreamV2::beginContainer(ZZDJceType type) {
  readHead();
  if (type == ZZDJceType::List && headType_ != static_cast<int>(ZZDJceType::List)) {
    wupFail("-[ZZDJceInputStreamV2 readArray:required:description:]", 442, "_headType == (9)");
  }
  if (type == ZZDJceType::Map && headType_ != static_cast<int>(ZZDJceType::Map)) {
    wupFail("-[ZZDJceInputStreamV2 readDictionary:required:description:]", 463, "_headType == (8)");
  }
  int64_t count = readInt(0);
  if (count < 0) return 0;
  // Each element holds at least one byte of what remains, so the product cannot overflow.
  if (count > streamSize_ - cursor_) wupFail("-[ZZDJceInputStreamV2 beginContainer]", 0, "count <= remaining");
  charge(count * kElementCost);
  return count;
}

std::optional<ZZDJceValue::List> ZZDJceInputStreamV2::readArray(int tag, bool required,
                                                                const ZZDJceTypeDesc& elementDesc) {
  if (!fieldPresent(tag, required, "-[ZZDJceInputStreamV2 readArray:required:description:]", 437)) {
    return std::nullopt;
  }
  DepthScope scope(*this);
  int64_t count = beginContainer(ZZDJceType::List);
  ZZDJceValue::List list;
  // Every element takes at least one byte, so a hostile count cannot make this allocate more
  // than the input could hold.
  list.reserve(static_cast<size_t>(std::min<int64_t>(count, streamSize_ - cursor_)));
  for (int64_t i = 0; i < count; ++i) list.push_back(readAnything(0, true, &elementDesc));
  return list;
}

std::optional<ZZDJceValue::Map> ZZDJceInputStreamV2::readDictionary(int tag, bool required,
                                                                    const ZZDJCEPair& desc) {
  if (!fieldPresent(tag, required, "-[ZZDJceInputStreamV2 readDictionary:required:description:]",
                    457)) {
    return std::nullopt;
  }
  DepthScope scope(*this);
  int64_t count = beginContainer(ZZDJceType::Map);
  ZZDJceValue::Map map;
  for (int64_t i = 0; i < count; ++i) {
    ZZDJceValue key = readAnything(0, true, &*desc.key());
    ZZDJceValue value = readAnything(1, true, &desc.value());
    map.insert_or_assign(std::move(key), std::move(value));  // a later equal key wins
  }
  return map;
}

void ZZDJceInputStreamV2::charge(int64_t cost) {
  budget_ -= cost;
  if (budget_ < 0) wupFail("-[ZZDJceInputStreamV2 charge:]", 0, "decoded size within budget");
}

void ZZDJceInputStreamV2::readStruct(ZZDJceObject& record) {
  DepthScope scope(*this);
  charge(kRecordCost);
  readHead();
  if (headType_ != static_cast<int>(ZZDJceType::StructBegin)) {
    wupFail(kReadObject, 363, "_headType == (10)");
  }
  if (peakHead() && headTag_ == 0 && headType_ == static_cast<int>(ZZDJceType::StructEnd)) {
    readHead();
    return;
  }
  record.unpack(*this);
  skipToStructEnd();
}

void ZZDJceInputStreamV2::skipToStructEnd() {
  int64_t depth = 1;
  // Each pass consumes at least one byte, so the loop ends with the input.
  while (true) {
    readHead();
    switch (static_cast<ZZDJceType>(headType_)) {
      case ZZDJceType::Int8:
        skip(1);
        break;
      case ZZDJceType::Int16:
        skip(2);
        break;
      case ZZDJceType::Int32:
      case ZZDJceType::Float:
        skip(4);
        break;
      case ZZDJceType::Int64:
      case ZZDJceType::Double:
        skip(8);
        break;
      case ZZDJceType::String1:
        skip(static_cast<uint8_t>(readInt1()));
        break;
      case ZZDJceType::String4: {
        int32_t length = readInt4();
        if (length < 0) wupFail(kReadObject, 0, "length >= 0");
        skip(length);
        break;
      }
      case ZZDJceType::Map:
      case ZZDJceType::List:
        readInt(0);  // the elements follow as ordinary values
        break;
      case ZZDJceType::StructBegin:
        ++depth;
        break;
      case ZZDJceType::StructEnd:
        if (--depth == 0) return;
        break;
      case ZZDJceType::ZeroTag:
        break;
      case ZZDJceType::SimpleList: {
        readHead();
        if (headType_ != 0 || headTag_ != 0) {
          wupFail(kReadObject, 420, "_headType == (0) && _headTag == 0");
        }
        int64_t length = readInt(0);
        if (length < 0) wupFail(kReadObject, 0, "length >= 0");
        skip(length);
        break;
      }
      default:
        wupFail(kReadObject, 424, "0");
    }
  }
}

std::shared_ptr<ZZDJceObject> ZZDJceInputStreamV2::readObject(int tag, bool required,
                                                              const std::string& className) {
  if (!fieldPresent(tag, required, kReadObject, 357)) return nullptr;
  auto record = ZZDJceRegistry::shared().makeInitial(className);
  if (!record) wupFail(kReadAnything, 510, "0");
  readStruct(*record);
  return record;
}

ZZDJceValue ZZDJceInputStreamV2::readAnything(int tag, bool required, const ZZDJceTypeDesc* desc) {
  if (desc) {
    if (const auto* pair = std::get_if<std::shared_ptr<const ZZDJCEPair>>(desc)) {
      if ((*pair)->isList()) {
        auto list = readArray(tag, required, (*pair)->value());
        return list ? ZZDJceValue::list(std::move(*list)) : ZZDJceValue();
      }
      auto map = readDictionary(tag, required, **pair);
      return map ? ZZDJceValue::map(std::move(*map)) : ZZDJceValue();
    }
    const std::string& name = std::get<std::string>(*desc);
    if (name == "NSNumber") {
      auto number = readNumber(tag, required);
      return number ? ZZDJceValue::number(*number) : ZZDJceValue();
    }
    if (isClass(name, {"NSString", "NSMutableString"})) {
      auto text = readString(tag, required);
      return text ? ZZDJceValue::string(std::move(*text)) : ZZDJceValue();
    }
    if (ZZDJceRegistry::shared().contains(name)) {
      return ZZDJceValue::record(readObject(tag, required, name));
    }
    if (isClass(name, {"NSData", "NSMutableData"})) {
      auto data = readData(tag, required);
      return data ? ZZDJceValue::data(std::move(*data)) : ZZDJceValue();
    }
  }
  wupFail(kReadAnything, 510, "0");
}

}  // namespace zozod
