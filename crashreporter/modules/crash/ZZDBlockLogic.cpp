/*
 * Says where stall records are kept and when they may be sent; storing and sending come from the
 * crash logic it derives from.
 */
#include "modules/crash/ZZDBlockLogic.h"

#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"

namespace zozod {

std::string ZZDBlockLogic::persistFileKey() { return ZZDPersistentBlockExceptionUploadFileName; }
int ZZDBlockLogic::persistType() { return ZZDPersistenceTypeBlock; }

bool ZZDBlockLogic::shouldUpload() {
  // Asked first, so a manual request wins even when isCrashed() is true. The tag is not cleared
  // here and holds until setManualUploadTag(false).
  if (manualUploadTag()) {
    ZZDConstants::consoleLog("[Zozod][Info] shouldUpload yes");
    return true;
  }
  if (isCrashed()) {
    ZZDConstants::consoleLog("[Zozod][Info] shouldUpload false");
    return false;
  }
  return true;
}

void ZZDBlockLogic::persistentSuccessed(bool success) {
  ZZDConstants::consoleLog(success ? "[Zozod][Info] Persistent block info successed"
                                   : "[Zozod][Error] Persistent block info failed");
}

void ZZDBlockLogic::reportSuccessed(bool success) {
  ZZDConstants::consoleLog(success ? "[Zozod][Info] Report block info successed"
                                   : "[Zozod][Error] Report block info failed");
}

}  // namespace zozod
