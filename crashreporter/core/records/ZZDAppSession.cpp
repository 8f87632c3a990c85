#include "core/records/ZZDAppSession.h"

namespace zozod {

const ZZDJceFieldTable& ZZDAppSession::fieldTable() {
  static const ZZDJceFieldTable table(
      kClassName, {
                      ZZD_JCE_FIELD(ZZDAppSession, "jcev2_p_0_r_sessionId", sessionId),
                      ZZD_JCE_FIELD(ZZDAppSession, "jcev2_p_1_o_events__b0x9i_VONSString", events),
                  });
  return table;
}

}  // namespace zozod
