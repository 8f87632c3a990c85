/*
 * Turns a record into the bytes of a sync request and turns replies back into objects. On the way
 * out, a record is serialized, compressed and placed in a request package describing the app and
 * device, which goes into a packet under the name "detail"; replies are read from that same name.
 * A missing or unusable app id stops a request before the record is serialized. Strategy data
 * takes its own way in, optionally through decryption and decompression. Replies are checked
 * against a size limit before parsing.
 */
#include "core/upload/ZZDJceSerializer.h"

#include "base/Strings.h"
#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/jce/ZZDJCE.h"
#include "core/manager/ZZDConstants.h"
#include "core/records/ZZDExceptionUploadPackage.h"
#include "core/records/ZZDUserInfoPackage.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDHelper.h"

namespace zozod {
namespace {

// "%@" of a loosely typed value: strings as they are, numbers as their text; "" when missing.
std::string describe(const std::optional<base::Value>& value) {
  // A missing value and an explicit null both give empty text, and booleans become "1" or "0"
  // rather than words.
  if (!value || value->is_null()) return "";
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
  if (value->is_number()) return value->dump();
  return value->dump();
}

std::string describe(const base::ArchiveValue& value) {
  if (const auto* text = value.string()) return *text;
  if (value.kind() == base::ArchiveValue::Kind::Bool) return *value.boolValue() ? "1" : "0";
  if (value.kind() == base::ArchiveValue::Kind::Integer) return std::to_string(*value.integerValue());
  if (value.kind() == base::ArchiveValue::Kind::Real) {
    // std::to_string writes six decimals, so 1.5 is sent as "1.500000".
    std::string text = std::to_string(*value.doubleValue());
    return text;
  }
  // Nested or other kinds have no text form here, so a tag holding one is sent with an empty
  // value.
  return "";
}

}  // namespace

std::shared_ptr<ZZDUniPacket> ZZDJceSerializer::uniPacket() {
  auto packet = ZZDUniPacket::packet();
  packet->setSServantName("RuzServer");
  packet->setSFuncName("sync");
  return packet;
}

// Returns null when the app id is unusable, which callers must check. The rest is gathered from
// the store, bundle and device at the time of the call.
std::shared_ptr<ZZDRequestPkg> ZZDJceSerializer::requestPackageWithReserveInfo(
    const std::optional<ReserveInfo>& reserve) {
  auto store = ZZDDataManager::sharedManager();
  const base::ArchiveValue appIdValue = store->fetchValueForKey(ZZDTemporaryValueAppId);
  const std::string* appId = appIdValue.string();
  // Accepts 1 to 50 UTF-16 units, not bytes or characters: a character outside the basic plane
  // counts as two, so 25 of them fit and 26 do not.
  if (!appId || appId->empty() || base::utf16Length(*appId) >= 51) {
    ZZDConstants::consoleLog("[Zozod][Debug] appid invalid,will not request");
    return nullptr;
  }
  auto bundle = ZZDBundle::currentBundle();
  auto device = ZZDDevice::currentDevice();
  auto package = ZZDRequestPkg::object();
  package->setJce_platformId(2);
  package->setJce_prodId(*appId);
  package->setJce_bundleId(bundle->bundleIdentifier());
  package->setJce_version(bundle->fullBundleVersion());
  package->setJce_channel(bundle->customizedChannel());
  package->setJce_sdkVer(std::string(ZZDConstants::kSDKVersion));
  package->setJce_model(device->hardwareModel());
  package->setJce_osVer(device->fullSystemVersion());

  // Filled in three layers, each replacing equal keys of the one before: built-in entries, then
  // stored tags, then the caller's reserve. A tag named "A21" thus hides the user id, and a
  // reserve entry of that name hides the tag.
  ZZDStringMap reserved;
  const std::string userId = store->fetchStringForKey(ZZDTemporaryValueUserId);
  reserved["A21"] = userId.empty() ? "Unknown" : userId;
  reserved["F12"] = device->developmentDevice() ? "1" : "0";
  reserved["F11"] =
      store->fetchValueForKey(ZZDTemporaryValueIsFirstTimeInstallation).boolValue().value_or(false)
          ? "1"
          : "0";
  reserved["F09"] = bundle->bundleBuild();
  reserved["D3"] = bundle->applicatiionName();
  reserved["D4"] = describe(ZZDHelper::applicationHotFixSwitch());
  reserved["G15"] = describe(ZZDHelper::applicationHotFixPatchVersion());
  reserved["G10"] = describe(ZZDHelper::applicationHotFixAppVersion());
  const base::ArchiveValue tags = store->fetchValueForKey(ZZDPersistentTagsDictionary);
  // A stored value that is not a dictionary is passed over, leaving the built-in entries as they
  // are.
  if (const auto* entries = tags.dictionary()) {
    for (const auto& [key, value] : *entries) reserved[key] = describe(value);
  }
  if (reserve) {
    for (const auto& [key, value] : *reserve) reserved[key] = value;
  }
  package->setJce_reserved(std::move(reserved));

  package->setJce_sessionId(store->fetchStringForKey(ZZDTemporaryValueSessionID));
  package->setJce_strategylastUpdateTime(
      store->fetchValueForKey(ZZDPersistentStrategyUpdateTime).integerValue().value_or(0));
  package->setJce_sdkId(std::string("com.duvuzar.zozod"));
  package->setJce_deviceId(device->deviceIdentifier());
  package->setJce_apn(ZZDEnvironmentInfo::sharedInfo()->networkAPN());
  package->setJce_qimei(store->fetchStringForKey(ZZDPersistentQIMEI));
  package->setJce_networkType(std::string("Unknown"));
  package->setJce_idfv(device->idfv());
  return package;
}

// Gives no bytes when the app id is unusable, the record cannot be serialized or the package
// cannot be put into the packet. Callers get no reason for the failure.
std::optional<Bytes> ZZDJceSerializer::dataWithJCEObject(const ZZDJceObjectV2& record,
                                                         const std::optional<ReserveInfo>& reserve) {
  auto package = requestPackageWithReserveInfo(reserve);
  if (!package) return std::nullopt;
  auto fields = record.toData();
  if (!fields) return std::nullopt;
  package->setJce_sBuffer(encode(*fields));
  // The command follows the record's runtime type. A new record type needs a branch here, as
  // otherwise no command is set for it.
  if (dynamic_cast<const ZZDUserInfoPackage*>(&record)) {
    package->setJce_cmd(kCmdUserInfo);
  } else if (dynamic_cast<const ZZDExceptionUploadPackage*>(&record)) {
    package->setJce_cmd(kCmdExceptionUpload);
  }
  auto packet = uniPacket();
  if (!packet->putObjectAttr("detail", *package)) return std::nullopt;
  // The description is built only when debug logging is on, which spares that work otherwise.
  if (ZZDConstants::isDebugLogEnabled()) {
    ZZDConstants::consoleLog("[Zozod][Debug] start requestPkg " + package->description() + " ");
  }
  return packet->toData();
}

std::shared_ptr<ZZDResponsePkg> ZZDJceSerializer::responsePkgWithData(ByteView data) {
  // Size is checked before any parsing, so an oversized reply costs no decoding. Null stands alike
  // for empty, too large, unreadable or lacking a package under "detail".
  if (data.empty() || data.size() > kMaxReplySize) return nullptr;
  auto packet = ZZDUniPacket::fromData(data);
  if (!packet || !packet->attributes()) return nullptr;
  return packet->attributes()->objectWithName<ZZDResponsePkg>("detail");
}

std::shared_ptr<ZZDRuzStrategy> ZZDJceSerializer::strategyWithData(ByteView data, bool decode) {
  // Limits the input as received; decode() passes the same limit on for the decompressed data.
  // With decode false the bytes are parsed as they are.
  if (data.size() > kMaxReplySize) return nullptr;
  if (!decode) return ZZDRuzStrategy::fromData(data);
  const Bytes plain = ZZDJceSerializer::decode(data);
  return ZZDRuzStrategy::fromData(plain);
}

Bytes ZZDJceSerializer::encode(ByteView data, ZZDError* error) {
  auto compressed = dataByGZipCompressingWithError(data, error);
  // On a compression failure the input is returned unchanged, so the result alone does not show
  // which happened; a caller that cares passes error.
  return compressed ? *compressed : Bytes(data.begin(), data.end());
}

// Not the inverse of encode(), which does not encrypt: this undoes DES first and gzip second.
Bytes ZZDJceSerializer::decode(ByteView data, ZZDError* error) {
  auto decrypted = dataByDECryptDESWithKey(data, kStrategyKey);
  // If decryption fails, decompression is tried on the input itself, so data that is only
  // compressed can still be read.
  const Bytes cipherOut = decrypted ? *decrypted : Bytes(data.begin(), data.end());
  auto inflated = dataByGZipDecompressingDataWithWindowSize(cipherOut, 31, error, kMaxReplySize);
  // If decompression fails, the original input is returned, not the decrypted bytes, and the
  // parser then has to reject it or accept it.
  return inflated ? *inflated : Bytes(data.begin(), data.end());
}

}  // namespace zozod
