#include "core/jce/ZZDJceObjectV2.h"

namespace zozod {

void ZZDJceObjectV2::pack(ZZDJceOutputStreamV2& out) const {
  for (const auto& info : propertyInfos().propertyInfos()) info.accessor->pack(*this, out, info);
}

void ZZDJceObjectV2::unpack(ZZDJceInputStreamV2& in) {
  for (const auto& info : propertyInfos().propertyInfos()) info.accessor->unpack(*this, in, info);
}

void ZZDJceObjectV2::resetToEmpty() {
  for (const auto& info : propertyInfos().propertyInfos()) info.accessor->reset(*this);
}

std::string ZZDJceObjectV2::description(int depth) const {
  std::string out = "\r" + jceIndent(depth) + "{\r";
  for (const auto& info : propertyInfos().propertyInfos()) {
    out += jceIndent(depth + 1) + info.getter + ": " + info.accessor->describe(*this, depth + 1) +
           "\r";
  }
  out += jceIndent(depth) + "}\r";
  return out;
}

}  // namespace zozod
