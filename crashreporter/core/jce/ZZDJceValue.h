// The dynamic value model of the encoding: what a value of unknown kind is written from and read
// into (maps, lists, numbers, records, strings, byte data).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/jce/ZZDJceStream.h"

namespace zozod {

class ZZDJceObject;

// A number with the width or kind it was read or built with; booleans are integers 0 and 1.
struct ZZDJceNumber {
  enum class Kind : std::uint8_t { Int8, Int16, Int32, Int64, Float, Double };

  Kind kind = Kind::Int64;
  int64_t integer = 0;
  double real = 0;

  static ZZDJceNumber ofInt(int64_t value, Kind width = Kind::Int64) {
    return {width, value, static_cast<double>(value)};
  }
  static ZZDJceNumber ofFloat(float value) { return {Kind::Float, 0, static_cast<double>(value)}; }
  static ZZDJceNumber ofDouble(double value) { return {Kind::Double, 0, value}; }

  bool isReal() const { return kind == Kind::Float || kind == Kind::Double; }
  // Reals convert toward zero and saturate at the limits; NaN gives 0.
  int64_t int64Value() const;
  double doubleValue() const { return isReal() ? real : static_cast<double>(integer); }

  bool operator==(const ZZDJceNumber& other) const;
  bool operator<(const ZZDJceNumber& other) const;
};

class ZZDJceValue {
 public:
  enum class Kind : std::uint8_t { None, Number, String, Data, List, Map, Record };
  using List = std::vector<ZZDJceValue>;
  using Map = std::map<ZZDJceValue, ZZDJceValue>;

  ZZDJceValue() = default;
  static ZZDJceValue number(ZZDJceNumber value);
  static ZZDJceValue integer(int64_t value) { return number(ZZDJceNumber::ofInt(value)); }
  static ZZDJceValue string(std::string value);
  static ZZDJceValue data(Bytes value);
  static ZZDJceValue list(List value);
  static ZZDJceValue map(Map value);
  static ZZDJceValue record(std::shared_ptr<ZZDJceObject> value);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNone() const { return kind() == Kind::None; }

  // Each accessor needs the matching kind.
  const ZZDJceNumber& asNumber() const { return std::get<ZZDJceNumber>(value_); }
  const std::string& asString() const { return std::get<std::string>(value_); }
  const Bytes& asData() const { return std::get<Bytes>(value_); }
  const List& asList() const { return *std::get<std::shared_ptr<const List>>(value_); }
  const Map& asMap() const { return *std::get<std::shared_ptr<const Map>>(value_); }
  const std::shared_ptr<ZZDJceObject>& asRecord() const {
    return std::get<std::shared_ptr<ZZDJceObject>>(value_);
  }

  // Records compare by identity; everything else by content. The order exists for map keys.
  bool operator==(const ZZDJceValue& other) const;
  bool operator<(const ZZDJceValue& other) const;

  std::string description(int depth = 0) const;

 private:
  std::variant<std::monostate, ZZDJceNumber, std::string, Bytes, std::shared_ptr<const List>,
               std::shared_ptr<const Map>, std::shared_ptr<ZZDJceObject>>
      value_;
};

}  // namespace zozod
