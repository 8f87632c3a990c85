// Fuzz target for everything the SDK decodes from outside: reply packets, stored records, the
// strategy payload transforms. Decoding must fail cleanly on any input, and whatever decodes must
// encode to bytes that decode and encode to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/jce/ZZDJCE.h"
#include "core/jce/ZZDJceInputStreamV2.h"
#include "core/jce/ZZDJceOutputStreamV2.h"
#include "core/jce/ZZDUniPacket.h"
#include "core/records/RuzRecords.h"

namespace {

using zozod::Bytes;
using zozod::ByteView;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

template <class T>
void roundTrip(ByteView data) {
  auto record = T::fromData(data);
  if (!record) return;
  auto once = record->toData();
  if (!once) fail("a decoded record cannot be encoded");
  auto again = T::fromData(*once);
  if (!again) fail("an encoded record cannot be decoded");
  if (again->toData() != once) fail("encoding is not stable");
  (void)record->description();
}

void dynamicRead(ByteView data, const zozod::ZZDJceTypeDesc& desc) {
  try {
    zozod::ZZDJceInputStreamV2 in(data);
    zozod::ZZDJceValue value = in.readAnything(0, false, &desc);
    if (value.isNone()) return;
    zozod::ZZDJceOutputStreamV2 out;
    out.writeAnything(value, 0, true);
  } catch (const zozod::ZZDJceException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zozod::registerRuzRecords();
  zozod::ZZDJceObject::setLogHandler([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  ByteView data(bytes, size);

  if (auto packet = zozod::ZZDUniPacket::fromData(data)) {
    if (auto response = packet->getObjectAttr<zozod::ZZDResponsePkg>("detail")) {
      (void)response->toData();
    }
    auto encoded = packet->toData();
    if (!encoded) fail("a decoded packet cannot be encoded");
    if (!zozod::ZZDUniPacket::fromData(*encoded)) fail("an encoded packet cannot be decoded");
  }

  roundTrip<zozod::ZZDExceptionUploadPackage>(data);
  roundTrip<zozod::ZZDUserInfoPackage>(data);
  roundTrip<zozod::ZZDRuzStrategy>(data);
  roundTrip<zozod::ZZDResponsePkg>(data);
  roundTrip<zozod::ZZDRequestPkg>(data);

  static const auto uploads = *zozod::ZZDJCEPair::parseExtString("VOZZDExceptionUpload");
  static const auto attributes =
      *zozod::ZZDJCEPair::parseExtString("M09ONSStringM09ONSStringONSData");
  dynamicRead(data, uploads);
  dynamicRead(data, attributes);

  if (auto plain = zozod::dataByDECryptDESWithKey(data, "Q[%J%J%]")) {
    (void)zozod::dataByGZipDecompressingDataWithWindowSize(*plain, 31, nullptr, 1 << 20);
  }
  (void)zozod::dataByGZipDecompressingDataWithWindowSize(data, 31, nullptr, 1 << 20);
  return 0;
}
