#include "core/records/RuzRecords.h"

#include <mutex>

#include "core/jce/ZZDJceRegistry.h"

namespace zozod {

void registerRuzRecords() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = ZZDJceRegistry::shared();
    registry.registerClass<ZZDAppInfo>();
    registry.registerClass<ZZDAppSession>();
    registry.registerClass<ZZDAttachment>();
    registry.registerClass<ZZDExceptionUpload>();
    registry.registerClass<ZZDExceptionUploadPackage>();
    registry.registerClass<ZZDRequestPkg>();
    registry.registerClass<ZZDResponsePkg>();
    registry.registerClass<ZZDRuzSecurity>();
    registry.registerClass<ZZDRuzStrategy>();
    registry.registerClass<ZZDSummaryInfo>();
    registry.registerClass<ZZDUserInfoPackage>();
  });
}

}  // namespace zozod
