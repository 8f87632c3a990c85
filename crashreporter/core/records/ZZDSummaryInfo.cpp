#include "core/records/ZZDSummaryInfo.h"

namespace zozod {

const ZZDJceFieldTable& ZZDSummaryInfo::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName, {
                      ZZD_JCE_FIELD(ZZDSummaryInfo, "jcev2_p_0_r_startTime", startTime),
                      ZZD_JCE_FIELD(ZZDSummaryInfo, "jcev2_p_1_r_startType", startType),
                      ZZD_JCE_FIELD(ZZDSummaryInfo, "jcev2_p_2_o_userId", userId),
                      ZZD_JCE_FIELD(ZZDSummaryInfo, "jcev2_p_3_o_proceName", proceName),
                      ZZD_JCE_FIELD(ZZDSummaryInfo, "jcev2_p_4_o_sessionId", sessionId),
                      ZZD_JCE_FIELD(ZZDSummaryInfo,
                                    "jcev2_p_5_o_valueMap__b0x9i_M09ONSStringONSString", valueMap),
                      ZZD_JCE_FIELD(ZZDSummaryInfo, "jcev2_p_6_o_gatewayIp", gatewayIp),
                      ZZD_JCE_FIELD(ZZDSummaryInfo, "jcev2_p_7_o_coldStart", coldStart),
                  });
  return table;
}

}  // namespace zozod
