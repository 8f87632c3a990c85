// The upload strategy that the server sends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jce/ZZDJceCodec.h"
#include "core/jce/ZZDJceObjectV2.h"
#include "core/records/ZZDRuzSecurity.h"

namespace zozod {

class ZZDRuzStrategy : public ZZDJceRecord<ZZDRuzStrategy> {
 public:
  static constexpr std::string_view kClassName = "ZZDRuzStrategy";
  static constexpr std::string_view kJceType = "ruz.RuzStrategy";
  static const ZZDJceFieldTable& fieldTable();

  // Strategies are equal only when they are the same object: a newly stored strategy always
  // counts as a change, even with identical fields.
  bool isEqual(const ZZDRuzStrategy& other) const { return this == &other; }
  size_t hash() const {
    return 31 * reinterpret_cast<std::uintptr_t>(this) +
           static_cast<size_t>(strategylastUpdateTime_);
  }

  ZZD_JCE_PROPERTY(bool, enable, true)
  ZZD_JCE_PROPERTY(bool, enableUserInfo, true)
  ZZD_JCE_PROPERTY(bool, enableQuery, true)
  ZZD_JCE_PROPERTY(std::optional<std::string>, url, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, expUrl, "")
  ZZD_JCE_PROPERTY(std::shared_ptr<ZZDRuzSecurity>, security)
  ZZD_JCE_PROPERTY(std::optional<ZZDStringMap>, valueMap)
  ZZD_JCE_PROPERTY(int64_t, strategylastUpdateTime, 0)
  ZZD_JCE_PROPERTY(std::optional<std::string>, httpsUrl, "")
  ZZD_JCE_PROPERTY(std::optional<std::string>, httpsExpUrl, "")
  ZZD_JCE_PROPERTY(int32_t, eventRecordCount, 0)
  ZZD_JCE_PROPERTY(int32_t, eventTimeInterval, 0)
};

}  // namespace zozod
