#include "core/records/ZZDAppInfo.h"

namespace zozod {

const ZZDJceFieldTable& ZZDAppInfo::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName,
      {
          ZZD_JCE_FIELD(ZZDAppInfo, "jcev2_p_0_r_name", name),
          ZZD_JCE_FIELD(ZZDAppInfo, "jcev2_p_1_o_arch", arch),
          ZZD_JCE_FIELD(ZZDAppInfo, "jcev2_p_2_o_UUID", UUID),
          ZZD_JCE_FIELD(ZZDAppInfo, "jcev2_p_3_o_baseAddr", baseAddr),
          ZZD_JCE_FIELD(ZZDAppInfo, "jcev2_p_4_o_ver", ver),
          ZZD_JCE_FIELD(ZZDAppInfo, "jcev2_p_5_o_valueMap__b0x9i_M09ONSStringONSString", valueMap),
      });
  return table;
}

}  // namespace zozod
