#include "core/records/ZZDExceptionUpload.h"

namespace zozod {

const ZZDJceFieldTable& ZZDExceptionUpload::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName,
      {
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_0_r_type", type),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_1_r_crashTime", crashTime),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_2_r_expName", expName),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_3_o_expMessage", expMessage),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_4_o_expAddr", expAddr),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_5_o_crashThread", crashThread),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_6_o_callStack", callStack),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_7_o_allStacks__b0x9i_M09ONSStringONSString",
                        allStacks),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_8_o_expuid", expuid),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_9_o_session", session),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_10_o_crashCount", crashCount),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_11_o_userid", userid),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_12_o_deviceId", deviceId),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_13_o_appInfo", appInfo),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_14_o_libInfos__b0x9i_VOZZDAppInfo", libInfos),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_15_o_plugins__b0x9i_VOZZDAppInfo", plugins),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_16_o_attaches__b0x9i_VOZZDAttachment",
                        attaches),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_17_o_valueMap__b0x9i_M09ONSStringONSString",
                        valueMap),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_18_o_userMap__b0x9i_M09ONSStringONSString",
                        userMap),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_19_o_gatewayIp", gatewayIp),
          ZZD_JCE_FIELD(ZZDExceptionUpload, "jcev2_p_20_o_coldStart", coldStart),
      });
  return table;
}

}  // namespace zozod
