// The encoding's reader. It reads in place from bytes that the caller keeps alive, and it is
// bounded: every length is checked against what remains and nesting is capped, so a hostile or
// truncated buffer fails with WupSerializableException instead of reading out of bounds,
// overflowing the stack or allocating without limit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/jce/ZZDJCEPair.h"
#include "core/jce/ZZDJceStream.h"
#include "core/jce/ZZDJceValue.h"

namespace zozod {

class ZZDJceObject;

class ZZDJceInputStreamV2 : public ZZDJceStream {
 public:
  // Deeper nesting of records, lists and maps than this is refused.
  static constexpr int kMaxDepth = 100;
  // Decoding charges every container element and record it builds to a budget of a small
  // multiple of the input, so a few bytes of input (lists of empty records) cannot grow into
  // hundreds of times their size in memory.
  static constexpr int64_t kElementCost = 8;
  static constexpr int64_t kRecordCost = 64;
  static constexpr int64_t kBudgetPerInputByte = 32;
  static constexpr int64_t kBudgetFloor = 64 * 1024;

  explicit ZZDJceInputStreamV2(ByteView data);
  ~ZZDJceInputStreamV2() override = default;

  int32_t headType() const { return headType_; }
  int32_t headTag() const { return headTag_; }
  void setHeadType(int32_t type) { headType_ = type; }
  bool atEnd() const { return cursor_ >= streamSize_; }

  // Decodes the head at the cursor without moving it; false at the end of the input.
  bool peakHead();
  void readHead();

  // Raw payloads at the cursor, no head.
  int8_t readInt1();
  int16_t readInt2();
  int32_t readInt4();
  int64_t readInt8();
  float readFloat();
  double readDouble();
  // The next n bytes, in place; fails when fewer remain.
  ByteView readView(int64_t n);
  Bytes readBytes(int64_t n);
  Bytes readDataWithSize(int64_t n) { return readBytes(n); }
  // Moves past n bytes; fails when fewer remain.
  void skip(int64_t n);

  // A head carrying `tag`, then a value of that kind.
  int64_t readInt(int tag);
  float readFloat(int tag);
  double readDouble(int tag);

  // One field: no value when it is absent (the next value carries another tag, or the input has
  // ended) and not required; a required absent field fails.
  std::optional<ZZDJceNumber> readNumber(int tag, bool required);
  std::optional<std::string> readString(int tag, bool required);
  std::optional<Bytes> readData(int tag, bool required);
  std::optional<ZZDJceValue::List> readArray(int tag, bool required,
                                             const ZZDJceTypeDesc& elementDesc);
  std::optional<ZZDJceValue::Map> readDictionary(int tag, bool required, const ZZDJCEPair& desc);
  // A record of the class that `className` names in the record registry.
  std::shared_ptr<ZZDJceObject> readObject(int tag, bool required, const std::string& className);
  // As the description says; no value (None) when absent. An unusable description fails even
  // when the field is absent.
  ZZDJceValue readAnything(int tag, bool required, const ZZDJceTypeDesc* desc);

  // Building blocks of the typed reads (ZZDJceCodec.h).
  // True when the next value carries `tag`; false when absent and not required.
  bool fieldPresent(int tag, bool required, const char* operation, long line);
  // After fieldPresent: consumes a list or map head and its count (0 for a negative count).
  int64_t beginContainer(ZZDJceType type);
  // After fieldPresent: reads the record begin, then unpacks into `record` and skips what its
  // class does not know, through the record end.
  void readStruct(ZZDJceObject& record);

  // Holds one level of nesting for its lifetime; fails past kMaxDepth.
  class DepthScope {
   public:
    explicit DepthScope(ZZDJceInputStreamV2& in);
    ~DepthScope() { --in_.depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

   private:
    ZZDJceInputStreamV2& in_;
  };

 protected:
  const std::uint8_t* streamBytes() const override { return data_.data(); }
  int32_t contentSize() const override { return streamSize_; }

 private:
  const uint8_t* need(int64_t n);
  // Consumes fields up to and including the record end that closes the current record.
  void skipToStructEnd();

  // Fails once the budget is spent.
  void charge(int64_t cost);

  ByteView data_;
  int64_t budget_ = 0;
  int32_t headType_ = 14;  // no head read yet
  int32_t headTag_ = 0;
  int depth_ = 0;
};

}  // namespace zozod
