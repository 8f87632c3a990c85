// The wire records exchanged with the collector and kept on disk.
#pragma once

#include "core/records/ZZDAppInfo.h"
#include "core/records/ZZDAppSession.h"
#include "core/records/ZZDAttachment.h"
#include "core/records/ZZDExceptionUpload.h"
#include "core/records/ZZDExceptionUploadPackage.h"
#include "core/records/ZZDRequestPkg.h"
#include "core/records/ZZDResponsePkg.h"
#include "core/records/ZZDRuzSecurity.h"
#include "core/records/ZZDRuzStrategy.h"
#include "core/records/ZZDSummaryInfo.h"
#include "core/records/ZZDUserInfoPackage.h"

namespace zozod {

// Registers every ruz record class with ZZDJceRegistry (once; later calls do nothing), so that
// type descriptions and archives can name them.
void registerRuzRecords();

}  // namespace zozod
