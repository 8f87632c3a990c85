#include "core/records/ZZDRequestPkg.h"

namespace zozod {

const ZZDJceFieldTable& ZZDRequestPkg::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName, {
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_0_r_platformId", platformId),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_1_r_prodId", prodId),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_2_r_bundleId", bundleId),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_3_r_version", version),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_4_o_channel", channel),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_5_r_sdkVer", sdkVer),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_6_r_cmd", cmd),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_7_r_sBuffer", sBuffer),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_8_o_model", model),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_9_o_osVer", osVer),
                      ZZD_JCE_FIELD(ZZDRequestPkg,
                                    "jcev2_p_10_o_reserved__b0x9i_M09ONSStringONSString", reserved),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_11_o_sessionId", sessionId),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_12_o_strategylastUpdateTime",
                                    strategylastUpdateTime),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_13_o_sdkId", sdkId),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_14_o_deviceId", deviceId),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_15_o_apn", apn),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_16_o_uploadTime", uploadTime),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_17_o_imei", imei),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_18_o_qimei", qimei),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_19_o_imsi", imsi),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_20_o_mac", mac),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_21_o_androidId", androidId),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_22_o_networkType", networkType),
                      ZZD_JCE_FIELD(ZZDRequestPkg, "jcev2_p_23_o_idfv", idfv),
                  });
  return table;
}

}  // namespace zozod
