// Test helper: an upload package holding one SIGSEGV crash (type "100").
#pragma once

#include <memory>
#include <vector>

#include "core/records/ZZDExceptionUpload.h"
#include "core/records/ZZDExceptionUploadPackage.h"

namespace zozod::testing {

inline std::shared_ptr<ZZDExceptionUploadPackage> crashPackage() {
  auto upload = ZZDExceptionUpload::object();
  upload->setJce_type("100");
  upload->setJce_expName("SIGSEGV");
  auto package = ZZDExceptionUploadPackage::object();
  package->setJce_list(std::vector{upload});
  return package;
}

}  // namespace zozod::testing
