// Builds request bodies and reads replies, from the outside in: the length-framed packet
// (servant "RuzServer", function "sync"), its attribute "detail" holding the request package,
// and in the package the gzip of the uploaded record.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/jce/ZZDJceObjectV2.h"
#include "core/jce/ZZDUniPacket.h"
#include "core/records/ZZDRequestPkg.h"
#include "core/records/ZZDResponsePkg.h"
#include "core/records/ZZDRuzStrategy.h"
#include "core/util/ZZDError.h"

namespace zozod {

class ZZDJceSerializer {
 public:
  using ReserveInfo = std::map<std::string, std::string>;

  // Replies and strategies larger than this are refused before they are decoded.
  static constexpr size_t kMaxReplySize = size_t{1} << 20;
  // Key (and IV) of the strategy's cipher.
  static constexpr const char* kStrategyKey = "Q[%J%J%]";
  static constexpr int kCmdExceptionUpload = 631;
  static constexpr int kCmdUserInfo = 641;

  // The request body for `record`; none when the app id is unusable or packing fails.
  static std::optional<Bytes> dataWithJCEObject(const ZZDJceObjectV2& record,
                                                const std::optional<ReserveInfo>& reserve = {});
  // The package describing this app, device and SDK; none when the stored app id is missing,
  // empty or 51 characters or longer.
  static std::shared_ptr<ZZDRequestPkg> requestPackageWithReserveInfo(
      const std::optional<ReserveInfo>& reserve);
  static std::shared_ptr<ZZDUniPacket> uniPacket();
  // The reply's package; none for anything but a whole packet with a "detail" response.
  static std::shared_ptr<ZZDResponsePkg> responsePkgWithData(ByteView data);
  // The strategy in a reply's buffer (DES-decrypted and gunzipped first when `decode`).
  static std::shared_ptr<ZZDRuzStrategy> strategyWithData(ByteView data, bool decode);
  // Gzip; the input unchanged (and the error) when compression fails.
  static Bytes encode(ByteView data, ZZDError* error = nullptr);
  // DES-decrypt (the input itself when that fails), then gunzip, stopping at kMaxReplySize; the
  // input as received (and the error) when decompression fails.
  static Bytes decode(ByteView data, ZZDError* error = nullptr);
};

}  // namespace zozod
