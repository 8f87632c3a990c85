#include "core/records/ZZDRuzSecurity.h"

namespace zozod {

const ZZDJceFieldTable& ZZDRuzSecurity::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName, {
                      ZZD_JCE_FIELD(ZZDRuzSecurity, "jcev2_p_0_r_encKey", encKey),
                      ZZD_JCE_FIELD(ZZDRuzSecurity, "jcev2_p_1_r_encPubKey", encPubKey),
                  });
  return table;
}

}  // namespace zozod
