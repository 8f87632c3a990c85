#include "core/records/ZZDUserInfoPackage.h"

namespace zozod {

const ZZDJceFieldTable& ZZDUserInfoPackage::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName,
      {
          ZZD_JCE_FIELD(ZZDUserInfoPackage, "jcev2_p_0_r_type", type),
          ZZD_JCE_FIELD(ZZDUserInfoPackage, "jcev2_p_1_o_proceName", proceName),
          ZZD_JCE_FIELD(ZZDUserInfoPackage, "jcev2_p_2_o_deviceId", deviceId),
          ZZD_JCE_FIELD(ZZDUserInfoPackage, "jcev2_p_3_o_list__b0x9i_VOZZDSummaryInfo", list),
          ZZD_JCE_FIELD(ZZDUserInfoPackage, "jcev2_p_4_o_valueMap__b0x9i_M09ONSStringONSString",
                        valueMap),
      });
  return table;
}

}  // namespace zozod
