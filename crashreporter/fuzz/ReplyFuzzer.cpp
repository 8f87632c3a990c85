// Fuzz target for a collector's reply as the network hands it over: the packet, its response
// package, the strategy buffer's DES and gunzip, and the strategy record. Nothing may crash,
// grow without bound or read out of bounds, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/jce/ZZDJceObject.h"
#include "core/manager/ZZDConstants.h"
#include "core/records/RuzRecords.h"
#include "core/upload/ZZDJceSerializer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zozod::registerRuzRecords();
  zozod::ZZDJceObject::setLogHandler([](std::string_view) {});
  zozod::ZZDConstants::setConsoleSinkForTesting([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zozod::ByteView bytes(data, size);
  if (auto package = zozod::ZZDJceSerializer::responsePkgWithData(bytes)) {
    if (package->jce_sBuffer()) {
      (void)zozod::ZZDJceSerializer::strategyWithData(*package->jce_sBuffer(), true);
    }
    (void)package->description();
  }
  // The buffer's own transforms on raw bytes, as a hostile collector could send them.
  const zozod::Bytes plain = zozod::ZZDJceSerializer::decode(bytes);
  if (plain.size() > zozod::ZZDJceSerializer::kMaxReplySize + size) {
    std::fprintf(stderr, "decode grew past its limit\n");
    std::abort();
  }
  if (auto strategy = zozod::ZZDJceSerializer::strategyWithData(bytes, false)) {
    (void)strategy->description();
  }
  return 0;
}
