// Typed reading and writing of record members: the same bytes as the dynamic value model, without
// boxing every value. ZZDJceCodec<T> covers scalars, strings, byte data, records, lists, maps and
// ZZDJceValue; jceMember() turns a member pointer into a field accessor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/jce/ZZDJCEPair.h"
#include "core/jce/ZZDJCEPropertyInfo.h"
#include "core/jce/ZZDJceException.h"
#include "core/jce/ZZDJceInputStreamV2.h"
#include "core/jce/ZZDJceObject.h"
#include "core/jce/ZZDJceOutputStreamV2.h"
#include "core/jce/ZZDJceValue.h"

namespace zozod {

using ZZDStringMap = std::map<std::string, std::string>;

namespace jce_detail {

inline constexpr const char* kReadAnything =
    "-[ZZDJceInputStreamV2 readAnything:required:description:]";

inline bool isClassDesc(const ZZDJceTypeDesc& desc, std::string_view a, std::string_view b = {}) {
  const auto* name = std::get_if<std::string>(&desc);
  return name && (*name == a || (!b.empty() && *name == b));
}

inline const ZZDJCEPair* pairDesc(const ZZDJceTypeDesc* desc) {
  if (!desc) return nullptr;
  const auto* pair = std::get_if<std::shared_ptr<const ZZDJCEPair>>(desc);
  return pair ? pair->get() : nullptr;
}

}  // namespace jce_detail

template <class T, class Enable = void>
struct ZZDJceCodec;

// Integers, booleans, floats and doubles; on reading, any number converts to the member's type.
template <class T>
struct ZZDJceCodec<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
  static constexpr char typeCode() {
    if constexpr (std::is_same_v<T, bool>)
      return 'B';
    else if constexpr (std::is_same_v<T, float>)
      return 'f';
    else if constexpr (std::is_same_v<T, double>)
      return 'd';
    else if constexpr (sizeof(T) == 1)
      return std::is_signed_v<T> ? 'c' : 'C';
    else if constexpr (sizeof(T) == 2)
      return std::is_signed_v<T> ? 's' : 'S';
    else if constexpr (sizeof(T) == 4)
      return std::is_signed_v<T> ? 'i' : 'I';
    else
      return std::is_signed_v<T> ? 'q' : 'Q';
  }
  static std::string declaredClass() { return "NSNumber"; }
  static bool accepts(const ZZDJceTypeDesc& desc) {
    return jce_detail::isClassDesc(desc, "NSNumber");
  }
  static void write(ZZDJceOutputStreamV2& out, T value, int tag) {
    if constexpr (std::is_same_v<T, double>)
      out.writeDouble(value, tag);
    else if constexpr (std::is_same_v<T, float>)
      out.writeFloat(value, tag);
    else
      out.writeInt(static_cast<int64_t>(value), tag);
  }
  static T convert(const ZZDJceNumber& n) {
    if constexpr (std::is_same_v<T, bool>)
      return n.isReal() ? n.real != 0 : n.integer != 0;
    else if constexpr (std::is_floating_point_v<T>)
      return static_cast<T>(n.doubleValue());
    else
      return static_cast<T>(n.int64Value());  // narrower widths wrap, as a C cast does
  }
  static bool read(ZZDJceInputStreamV2& in, T& out, int tag, bool required, const ZZDJceTypeDesc*) {
    auto number = in.readNumber(tag, required);
    if (!number) return false;
    out = convert(*number);
    return true;
  }
  static std::string describe(T value, int) {
    if constexpr (std::is_floating_point_v<T>) {
      return ZZDJceValue::number(ZZDJceNumber::ofDouble(value)).description();
    } else {
      return std::to_string(static_cast<int64_t>(value));
    }
  }
};

template <>
struct ZZDJceCodec<std::string> {
  static constexpr char typeCode() { return '@'; }
  static std::string declaredClass() { return "NSString"; }
  static bool accepts(const ZZDJceTypeDesc& desc) {
    return jce_detail::isClassDesc(desc, "NSString", "NSMutableString");
  }
  static void write(ZZDJceOutputStreamV2& out, const std::string& value, int tag) {
    out.writeString(std::string_view(value), tag);
  }
  static bool read(ZZDJceInputStreamV2& in, std::string& out, int tag, bool required,
                   const ZZDJceTypeDesc*) {
    auto text = in.readString(tag, required);
    if (!text) return false;
    out = std::move(*text);
    return true;
  }
  static std::string describe(const std::string& value, int) { return value; }
};

template <>
struct ZZDJceCodec<Bytes> {
  static constexpr char typeCode() { return '@'; }
  static std::string declaredClass() { return "NSData"; }
  static bool accepts(const ZZDJceTypeDesc& desc) {
    return jce_detail::isClassDesc(desc, "NSData", "NSMutableData");
  }
  static void write(ZZDJceOutputStreamV2& out, const Bytes& value, int tag) {
    out.writeData(ByteView(value), tag);
  }
  static bool read(ZZDJceInputStreamV2& in, Bytes& out, int tag, bool required,
                   const ZZDJceTypeDesc*) {
    auto data = in.readData(tag, required);
    if (!data) return false;
    out = std::move(*data);
    return true;
  }
  static std::string describe(const Bytes& value, int) { return describeBytes(value); }
};

template <>
struct ZZDJceCodec<ZZDJceValue> {
  static constexpr char typeCode() { return '@'; }
  static std::string declaredClass() { return "NSObject"; }
  static bool accepts(const ZZDJceTypeDesc&) { return true; }
  static void write(ZZDJceOutputStreamV2& out, const ZZDJceValue& value, int tag) {
    out.writeAnything(value, tag, true);
  }
  static bool read(ZZDJceInputStreamV2& in, ZZDJceValue& out, int tag, bool required,
                   const ZZDJceTypeDesc* desc) {
    ZZDJceValue value = in.readAnything(tag, required, desc);
    if (value.isNone()) return false;
    out = std::move(value);
    return true;
  }
  static std::string describe(const ZZDJceValue& value, int depth) {
    return value.description(depth);
  }
};

// A nested record; no record where one is required fails as writing nothing does.
template <class R>
struct ZZDJceCodec<std::shared_ptr<R>, std::enable_if_t<std::is_base_of_v<ZZDJceObject, R>>> {
  static constexpr char typeCode() { return '@'; }
  static std::string declaredClass() { return std::string(R::kClassName); }
  static bool accepts(const ZZDJceTypeDesc& desc) {
    return jce_detail::isClassDesc(desc, R::kClassName);
  }
  static void write(ZZDJceOutputStreamV2& out, const std::shared_ptr<R>& value, int tag) {
    if (!value) wupFail("-[ZZDJceOutputStreamV2 writeAnything:tag:required:]", 346, "0");
    out.writeObject(*value, tag);
  }
  static bool read(ZZDJceInputStreamV2& in, std::shared_ptr<R>& out, int tag, bool required,
                   const ZZDJceTypeDesc*) {
    if (!in.fieldPresent(tag, required, "-[ZZDJceInputStreamV2 readObject:required:description:]",
                         357)) {
      return false;
    }
    auto record = R::object();
    in.readStruct(*record);
    out = std::move(record);
    return true;
  }
  static std::string describe(const std::shared_ptr<R>& value, int depth) {
    return value ? value->description(depth) : "(null)";
  }
};

template <class E>
struct ZZDJceCodec<std::vector<E>, std::enable_if_t<!std::is_same_v<E, std::uint8_t>>> {
  static constexpr char typeCode() { return '@'; }
  static std::string declaredClass() { return "NSArray"; }
  static bool accepts(const ZZDJceTypeDesc& desc) {
    const auto* pair = jce_detail::pairDesc(&desc);
    return pair && pair->isList() && ZZDJceCodec<E>::accepts(pair->value());
  }
  static void write(ZZDJceOutputStreamV2& out, const std::vector<E>& value, int tag) {
    out.writeTag(tag, ZZDJceType::List);
    out.writeInt(static_cast<int64_t>(value.size()), 0);
    for (const auto& element : value) ZZDJceCodec<E>::write(out, element, 0);
  }
  static bool read(ZZDJceInputStreamV2& in, std::vector<E>& out, int tag, bool required,
                   const ZZDJceTypeDesc* desc) {
    const ZZDJCEPair* pair = jce_detail::pairDesc(desc);
    if (!pair || !pair->isList()) wupFail(jce_detail::kReadAnything, 510, "0");
    if (!in.fieldPresent(tag, required, "-[ZZDJceInputStreamV2 readArray:required:description:]",
                         437)) {
      return false;
    }
    ZZDJceInputStreamV2::DepthScope scope(in);
    int64_t count = in.beginContainer(ZZDJceType::List);
    std::vector<E> list;
    // Each element takes at least one byte: a hostile count cannot reserve past the input.
    list.reserve(static_cast<size_t>(std::min<int64_t>(count, in.streamSize() - in.cursor())));
    for (int64_t i = 0; i < count; ++i) {
      E element{};
      ZZDJceCodec<E>::read(in, element, 0, true, &pair->value());
      list.push_back(std::move(element));
    }
    out = std::move(list);
    return true;
  }
  static std::string describe(const std::vector<E>& value, int depth) {
    std::string out = "(";
    for (size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      out += ZZDJceCodec<E>::describe(value[i], depth + 1);
    }
    return out + ")";
  }
};

template <class K, class V>
struct ZZDJceCodec<std::map<K, V>> {
  static constexpr char typeCode() { return '@'; }
  static std::string declaredClass() { return "NSDictionary"; }
  static bool accepts(const ZZDJceTypeDesc& desc) {
    const auto* pair = jce_detail::pairDesc(&desc);
    return pair && !pair->isList() && ZZDJceCodec<K>::accepts(*pair->key()) &&
           ZZDJceCodec<V>::accepts(pair->value());
  }
  static void write(ZZDJceOutputStreamV2& out, const std::map<K, V>& value, int tag) {
    out.writeTag(tag, ZZDJceType::Map);
    out.writeInt(static_cast<int64_t>(value.size()), 0);
    for (const auto& [key, element] : value) {
      ZZDJceCodec<K>::write(out, key, 0);
      ZZDJceCodec<V>::write(out, element, 1);
    }
  }
  static bool read(ZZDJceInputStreamV2& in, std::map<K, V>& out, int tag, bool required,
                   const ZZDJceTypeDesc* desc) {
    const ZZDJCEPair* pair = jce_detail::pairDesc(desc);
    if (!pair || pair->isList()) wupFail(jce_detail::kReadAnything, 510, "0");
    if (!in.fieldPresent(tag, required,
                         "-[ZZDJceInputStreamV2 readDictionary:required:description:]", 457)) {
      return false;
    }
    ZZDJceInputStreamV2::DepthScope scope(in);
    int64_t count = in.beginContainer(ZZDJceType::Map);
    std::map<K, V> map;
    for (int64_t i = 0; i < count; ++i) {
      K key{};
      V element{};
      ZZDJceCodec<K>::read(in, key, 0, true, &*pair->key());
      ZZDJceCodec<V>::read(in, element, 1, true, &pair->value());
      map.insert_or_assign(std::move(key), std::move(element));  // a later equal key wins
    }
    out = std::move(map);
    return true;
  }
  static std::string describe(const std::map<K, V>& value, int depth) {
    std::string out = "{";
    for (const auto& [key, element] : value) {
      out += ZZDJceCodec<K>::describe(key, depth + 1) + " = " +
             ZZDJceCodec<V>::describe(element, depth + 1) + ";";
    }
    return out + "}";
  }
};

namespace jce_detail {

inline constexpr const char* kPackField = "-[ZZDJceObjectV2 __pack:]_block_invoke";
inline constexpr const char* kUnpackField = "-[ZZDJceObjectV2 __unpack:]_block_invoke";

// How a member stores "no value": std::optional and shared_ptr can; scalars cannot.
template <class M>
struct MemberTraits {
  using Value = M;
  static constexpr bool kNullable = false;
  static const Value* get(const M& m) { return &m; }
  static void set(M& m, Value&& v) { m = std::move(v); }
};
template <class V>
struct MemberTraits<std::optional<V>> {
  using Value = V;
  static constexpr bool kNullable = true;
  static const Value* get(const std::optional<V>& m) { return m ? &*m : nullptr; }
  static void set(std::optional<V>& m, Value&& v) { m = std::move(v); }
};
template <class R>
struct MemberTraits<std::shared_ptr<R>> {
  using Value = std::shared_ptr<R>;
  static constexpr bool kNullable = true;
  static const Value* get(const std::shared_ptr<R>& m) { return m ? &m : nullptr; }
  static void set(std::shared_ptr<R>& m, Value&& v) { m = std::move(v); }
};

template <class C, class M>
class Member final : public ZZDJceFieldAccessor {
  using Traits = MemberTraits<M>;
  using Value = typename Traits::Value;
  using Codec = ZZDJceCodec<Value>;

 public:
  explicit Member(M C::*member) : member_(member) {}

  char typeCode() const override { return Codec::typeCode(); }
  std::string declaredClass() const override {
    return Codec::typeCode() == '@' ? Codec::declaredClass() : std::string();
  }
  bool accepts(const ZZDJceTypeDesc& desc) const override { return Codec::accepts(desc); }

  void pack(const ZZDJceObject& record, ZZDJceOutputStreamV2& out,
            const ZZDJCEPropertyInfo& info) const override {
    if (Codec::typeCode() == 'Q') wupFail(kPackField, 95, "0");
    const Value* value = Traits::get(static_cast<const C&>(record).*member_);
    if (!value) {
      // Optional and absent: left out. Required and absent fails as writing nothing does.
      if (info.required) wupFail("-[ZZDJceOutputStreamV2 writeAnything:tag:required:]", 346, "0");
      return;
    }
    Codec::write(out, *value, static_cast<int>(info.tag));
  }

  void unpack(ZZDJceObject& record, ZZDJceInputStreamV2& in,
              const ZZDJCEPropertyInfo& info) const override {
    if (Codec::typeCode() == 'Q') wupFail(kUnpackField, 156, "0");
    int tag = static_cast<int>(info.tag);
    if (Codec::typeCode() == '@') {
      if (info.readMode == ZZDJCEPropertyInfo::ReadMode::NoUsableDescription) {
        wupFail(kReadAnything, 510, "0");
      }
      if (info.readMode == ZZDJCEPropertyInfo::ReadMode::WrongClass) {
        if (in.fieldPresent(tag, info.required, kReadAnything, 0)) {
          wupFail(kUnpackField, 150, "[[value class] isSubclassOfClass:cls]");
        }
        return;
      }
    }
    Value value{};
    const ZZDJceTypeDesc* desc = info.readDesc ? &*info.readDesc : nullptr;
    if (Codec::read(in, value, tag, info.required, desc)) {
      Traits::set(static_cast<C&>(record).*member_, std::move(value));
    }
  }

  void reset(ZZDJceObject& record) const override { static_cast<C&>(record).*member_ = M{}; }

  std::string describe(const ZZDJceObject& record, int depth) const override {
    const Value* value = Traits::get(static_cast<const C&>(record).*member_);
    return value ? Codec::describe(*value, depth) : "(null)";
  }

 private:
  M C::*member_;
};

}  // namespace jce_detail

template <class C, class M>
std::shared_ptr<const ZZDJceFieldAccessor> jceMember(M C::*member) {
  return std::make_shared<const jce_detail::Member<C, M>>(member);
}

}  // namespace zozod
