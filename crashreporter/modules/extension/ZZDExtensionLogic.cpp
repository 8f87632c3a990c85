/*
 * Supplies the key under which relayed records are stored.
 */
#include "modules/extension/ZZDExtensionLogic.h"

#include "core/store/ZZDDataManager.h"

namespace zozod {

std::string ZZDExtensionLogic::persistFileKey() { return ZZDPersistentExtensionCrashLogsFileName; }

}  // namespace zozod
