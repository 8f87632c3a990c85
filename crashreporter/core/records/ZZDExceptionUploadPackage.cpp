#include "core/records/ZZDExceptionUploadPackage.h"

namespace zozod {

const ZZDJceFieldTable& ZZDExceptionUploadPackage::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName, {
                      ZZD_JCE_FIELD(ZZDExceptionUploadPackage,
                                    "jcev2_p_0_r_list__b0x9i_VOZZDExceptionUpload", list),
                  });
  return table;
}

}  // namespace zozod
