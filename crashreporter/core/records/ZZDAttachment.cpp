#include "core/records/ZZDAttachment.h"

namespace zozod {

const ZZDJceFieldTable& ZZDAttachment::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName, {
                      ZZD_JCE_FIELD(ZZDAttachment, "jcev2_p_0_r_type", type),
                      ZZD_JCE_FIELD(ZZDAttachment, "jcev2_p_1_r_fileName", fileName),
                      ZZD_JCE_FIELD(ZZDAttachment, "jcev2_p_2_o_data", data),
                  });
  return table;
}

}  // namespace zozod
