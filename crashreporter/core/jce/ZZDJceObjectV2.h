// Records that pack and unpack themselves by walking their class's field table in ascending tag
// order. Record classes derive from ZZDJceRecord<T>, declare their members with
// ZZD_JCE_PROPERTY and list them once in a static fieldTable() with ZZD_JCE_FIELD.
#pragma once

#include <memory>
#include <string>

#include "base/KeyedUnarchiver.h"
#include "core/jce/ZZDJCEPropertyInfo.h"
#include "core/jce/ZZDJceException.h"
#include "core/jce/ZZDJceInputStreamV2.h"
#include "core/jce/ZZDJceObject.h"

namespace zozod {

class ZZDJceObjectV2 : public ZZDJceObject {
 public:
  virtual const ZZDJceFieldTable& propertyInfos() const = 0;

  // Scalars are always written; an optional object that is none is left out; a present value is
  // written even when it equals the initial value.
  void pack(ZZDJceOutputStreamV2& out) const override;
  // A missing optional field keeps its current value; a missing required one fails.
  void unpack(ZZDJceInputStreamV2& in) override;
  using ZZDJceObject::description;
  std::string description(int depth) const override;

  // Every field none, 0 or NO: the state archives are decoded into.
  void resetToEmpty();
};

template <class T>
class ZZDJceRecord : public ZZDJceObjectV2 {
 public:
  std::string_view className() const override { return T::kClassName; }
  std::string_view jceType() const override { return T::kJceType; }
  const ZZDJceFieldTable& propertyInfos() const override { return T::fieldTable(); }

  // A new record with its initial values.
  static std::shared_ptr<T> object() { return std::make_shared<T>(); }
  // A new record read from bytes; none for empty bytes or a failure.
  static std::shared_ptr<T> fromData(ByteView data) {
    if (data.empty()) return nullptr;
    auto record = object();
    return record->readFromData(data) ? record : nullptr;
  }

  // Decodes an archived record. Its fields start empty (none, 0, NO), not at their initial
  // values; a record whose bytes are missing or cannot be unpacked is refused as a whole, so
  // the caller never sees a partly read record.
  static std::shared_ptr<T> initWithCoder(base::KeyedUnarchiver& coder) {
    auto data = coder.decodeDataForKey(kArchiveDataKey);
    if (!data) {
      coder.failWithError("no record data");
      return nullptr;
    }
    auto record = object();
    record->resetToEmpty();
    // Empty bytes are unpacked too: they hold a valid record only when no field is required.
    try {
      ZZDJceInputStreamV2 in(*data);
      record->unpack(in);
    } catch (const ZZDJceException& e) {
      log("[Zozod][Error] -[ZZDJceObject initWithCoder:], " + e.reason());
      coder.failWithError(e.reason());
      return nullptr;
    }
    return record;
  }
};

}  // namespace zozod

// Declares a field's member with its initial value and the accessors jce_<name>() and
// setJce_<name>(...).
#define ZZD_JCE_PROPERTY(Type, name, ...)                        \
 public:                                                         \
  const Type& jce_##name() const { return name##_; }             \
  void setJce_##name(Type value) { name##_ = std::move(value); } \
                                                                 \
 private:                                                        \
  Type name##_{__VA_ARGS__};                                     \
                                                                 \
 public:

// One entry of a field table: the full declared name and the member it binds.
#define ZZD_JCE_FIELD(Class, fullName, name) \
  ::zozod::ZZDJceFieldDecl { fullName, #name, ::zozod::jceMember(&Class::name##_) }
