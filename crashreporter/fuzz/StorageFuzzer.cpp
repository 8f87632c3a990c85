// Fuzz target for the files the SDK reads back at launch: the archived key-value storage and the
// typed record files. Whatever the bytes, reading gives a value or nothing, never a crash, and a
// value that reads back archives again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "core/jce/ZZDJceObject.h"
#include "core/manager/ZZDConstants.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zozod::registerRuzRecords();
  zozod::ZZDJceObject::setLogHandler([](std::string_view) {});
  zozod::ZZDConstants::setConsoleSinkForTesting([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = base::KeyedUnarchiver::unarchivedValue(std::span(data, size),
                                                      zozod::ZZDDataManager::allowedClasses());
  if (!value) return 0;
  if (auto strategy = value->object<zozod::ZZDRuzStrategy>()) (void)strategy->toData();
  if (auto package = value->object<zozod::ZZDExceptionUploadPackage>()) (void)package->toData();
  if (const auto* storage = value->dictionary()) {
    for (const auto& [key, entry] : *storage) {
      if (auto strategy = entry.object<zozod::ZZDRuzStrategy>()) (void)strategy->toData();
    }
  }
  if (value->kind() != base::ArchiveValue::Kind::Opaque &&
      !base::KeyedArchiver::archivedData(*value)) {
    // Only values holding opaque objects may fail to archive again.
    bool opaqueInside = false;
    if (const auto* storage = value->dictionary()) {
      for (const auto& [key, entry] : *storage) {
        opaqueInside = opaqueInside || entry.kind() == base::ArchiveValue::Kind::Opaque;
      }
    }
    if (!opaqueInside && !value->array()) {
      std::fprintf(stderr, "a stored value that reads back does not archive again\n");
      std::abort();
    }
  }
  return 0;
}
