#include "core/jce/ZZDJceValue.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/jce/ZZDJceObject.h"

namespace zozod {

int64_t ZZDJceNumber::int64Value() const {
  if (!isReal()) return integer;
  if (std::isnan(real)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (real >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (real <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(real);
}

bool ZZDJceNumber::operator==(const ZZDJceNumber& other) const {
  if (isReal() != other.isReal()) return false;
  return isReal() ? real == other.real : integer == other.integer;
}

bool ZZDJceNumber::operator<(const ZZDJceNumber& other) const {
  if (isReal() != other.isReal()) return !isReal();
  if (isReal()) {
    // NaN sorts first so that the order stays strict and weak.
    bool nanA = std::isnan(real), nanB = std::isnan(other.real);
    if (nanA || nanB) return nanA && !nanB;
    return real < other.real;
  }
  return integer < other.integer;
}

ZZDJceValue ZZDJceValue::number(ZZDJceNumber value) {
  ZZDJceValue v;
  v.value_ = value;
  return v;
}

ZZDJceValue ZZDJceValue::string(std::string value) {
  ZZDJceValue v;
  v.value_ = std::move(value);
  return v;
}

ZZDJceValue ZZDJceValue::data(Bytes value) {
  ZZDJceValue v;
  v.value_ = std::move(value);
  return v;
}

ZZDJceValue ZZDJceValue::list(List value) {
  ZZDJceValue v;
  v.value_ = std::make_shared<const List>(std::move(value));
  return v;
}

ZZDJceValue ZZDJceValue::map(Map value) {
  ZZDJceValue v;
  v.value_ = std::make_shared<const Map>(std::move(value));
  return v;
}

ZZDJceValue ZZDJceValue::record(std::shared_ptr<ZZDJceObject> value) {
  ZZDJceValue v;
  if (value) v.value_ = std::move(value);
  return v;
}

bool ZZDJceValue::operator==(const ZZDJceValue& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::None:
      return true;
    case Kind::Number:
      return asNumber() == other.asNumber();
    case Kind::String:
      return asString() == other.asString();
    case Kind::Data:
      return asData() == other.asData();
    case Kind::List:
      return asList() == other.asList();
    case Kind::Map:
      return asMap() == other.asMap();
    case Kind::Record:
      return asRecord() == other.asRecord();
  }
  return false;
}

bool ZZDJceValue::operator<(const ZZDJceValue& other) const {
  if (kind() != other.kind()) return kind() < other.kind();
  switch (kind()) {
    case Kind::None:
      return false;
    case Kind::Number:
      return asNumber() < other.asNumber();
    case Kind::String:
      return asString() < other.asString();
    case Kind::Data:
      return asData() < other.asData();
    case Kind::List:
      return asList() < other.asList();
    case Kind::Map:
      return asMap() < other.asMap();
    case Kind::Record:
      return std::less<>()(asRecord().get(), other.asRecord().get());
  }
  return false;
}

namespace {

std::string numberText(const ZZDJceNumber& n) {
  char buffer[64];
  auto result = n.isReal() ? std::to_chars(buffer, buffer + sizeof buffer, n.real)
                           : std::to_chars(buffer, buffer + sizeof buffer, n.integer);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string ZZDJceValue::description(int depth) const {
  switch (kind()) {
    case Kind::None:
      return "(null)";
    case Kind::Number:
      return numberText(asNumber());
    case Kind::String:
      return asString();
    case Kind::Data:
      return describeBytes(asData());
    case Kind::List: {
      std::string out = "(";
      bool first = true;
      for (const auto& element : asList()) {
        if (!first) out += ", ";
        first = false;
        out += element.description(depth + 1);
      }
      return out + ")";
    }
    case Kind::Map: {
      std::string out = "{";
      for (const auto& [key, value] : asMap()) {
        out += key.description(depth + 1) + " = " + value.description(depth + 1) + ";";
      }
      return out + "}";
    }
    case Kind::Record:
      return asRecord()->description(depth);
  }
  return {};
}

}  // namespace zozod
