#include "core/records/ZZDResponsePkg.h"

namespace zozod {

const ZZDJceFieldTable& ZZDResponsePkg::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName, {
                      ZZD_JCE_FIELD(ZZDResponsePkg, "jcev2_p_0_r_result", result),
                      ZZD_JCE_FIELD(ZZDResponsePkg, "jcev2_p_1_r_cmd", cmd),
                      ZZD_JCE_FIELD(ZZDResponsePkg, "jcev2_p_2_o_sBuffer", sBuffer),
                      ZZD_JCE_FIELD(ZZDResponsePkg, "jcev2_p_3_o_gatewayIp", gatewayIp),
                      ZZD_JCE_FIELD(ZZDResponsePkg, "jcev2_p_4_o_serverTime", serverTime),
                      ZZD_JCE_FIELD(ZZDResponsePkg, "jcev2_p_5_o_status", status),
                      ZZD_JCE_FIELD(ZZDResponsePkg, "jcev2_p_6_o_qimei", qimei),
                      ZZD_JCE_FIELD(ZZDResponsePkg,
                                    "jcev2_p_7_o_valueMap__b0x9i_M09ONSStringONSString", valueMap),
                  });
  return table;
}

}  // namespace zozod
