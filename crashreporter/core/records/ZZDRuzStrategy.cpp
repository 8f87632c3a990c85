#include "core/records/ZZDRuzStrategy.h"

namespace zozod {

const ZZDJceFieldTable& ZZDRuzStrategy::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName,
      {
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_0_r_enable", enable),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_1_r_enableUserInfo", enableUserInfo),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_2_r_enableQuery", enableQuery),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_3_o_url", url),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_4_o_expUrl", expUrl),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_5_o_security", security),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_6_o_valueMap__b0x9i_M09ONSStringONSString",
                        valueMap),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_7_o_strategylastUpdateTime",
                        strategylastUpdateTime),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_8_o_httpsUrl", httpsUrl),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_9_o_httpsExpUrl", httpsExpUrl),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_10_o_eventRecordCount", eventRecordCount),
          ZZD_JCE_FIELD(ZZDRuzStrategy, "jcev2_p_11_o_eventTimeInterval", eventTimeInterval),
      });
  return table;
}

}  // namespace zozod
