#include "core/util/ZZDHelper.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/AtomicFile.h"
#include "base/Bundle.h"
#include "base/Clock.h"
#include "base/Strings.h"
#include "base/UserDefaults.h"
#include "base/Uuid.h"

namespace zozod {

namespace {

std::mutex gDeltaMutex;
ZZDHelper::TimeDeltaSource gDeltaSource;

std::string digest(const EVP_MD* md, std::string_view text, bool upperCase) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), out, &length, md, nullptr) != 1) return {};
  return ZZDHelper::hexString(ByteView(out, length), upperCase);
}

struct tm localTime(double seconds) {
  auto time = static_cast<time_t>(std::floor(seconds));
  struct tm local {};
  localtime_r(&time, &local);
  return local;
}

// "%@" of a stored value.
std::string describe(const base::Value& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return base::toJsonString(value);
}

std::optional<base::Value> hotFixValue(std::string_view key, std::string_view fallback) {
  auto values = base::UserDefaults::standardUserDefaults()->objectForKey("ZOZOD_COMMON_VALUES");
  if (!values || !values->is_object() || values->empty()) return base::Value(fallback);
  auto entry = values->find(key);
  if (entry == values->end()) return std::nullopt;
  return *entry;
}

}  // namespace

std::string ZZDHelper::generateUUID() { return base::Uuid::random().uuidString(); }

int64_t ZZDHelper::currentTimeStamp() {
  return static_cast<int64_t>(base::Clock::wallTime() * 1000.0);
}

void ZZDHelper::setTimeDeltaSource(TimeDeltaSource source) {
  std::lock_guard guard(gDeltaMutex);
  gDeltaSource = std::move(source);
}

int64_t ZZDHelper::fixedTimestamp(int64_t milliseconds) {
  TimeDeltaSource source;
  {
    std::lock_guard guard(gDeltaMutex);
    source = gDeltaSource;
  }
  std::optional<int64_t> delta = source ? source() : std::nullopt;
  return milliseconds + delta.value_or(0);
}

std::string ZZDHelper::getFullTimeMsStr() { return getFullTimeMsStrBy(base::Clock::wallTime()); }

std::string ZZDHelper::getFullTimeMsStrBy(double now) {
  struct tm t = localTime(now);
  int milliseconds = static_cast<int>((now - std::floor(now)) * 1000.0);
  long offsetMinutes = t.tm_gmtoff / 60;
  long zone = (offsetMinutes / 60) * 100 + offsetMinutes % 60;  // +0530, -0330
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d.%03d %+05ld", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milliseconds, zone);
  return text;
}

std::string ZZDHelper::getFullTimeStrBy(double secondsSince1970) {
  struct tm t = localTime(secondsSince1970);
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string ZZDHelper::MD5(std::string_view text) { return digest(EVP_md5(), text, true); }

std::string ZZDHelper::SHA1(std::string_view text) {
  return text.empty() ? std::string() : digest(EVP_sha1(), text, false);
}

std::string ZZDHelper::hexString(ByteView bytes, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

bool ZZDHelper::isEmptyString(const base::Value& value) {
  return !value.is_string() || value.get_ref<const std::string&>().empty();
}

bool ZZDHelper::isTheAppStoreEnvironment() {
  return !base::Bundle::mainBundle()->pathForResource("embedded", "mobileprovision");
}

std::string ZZDHelper::componentInfos() {
  auto infos = base::UserDefaults::standardUserDefaults()->objectForKey("ZozodSDKInfos");
  if (!infos || !infos->is_object()) return {};
  std::string out;
  for (const auto& [key, value] : infos->items()) out += "[" + key + "," + describe(value) + "] ";
  return out;
}

std::optional<base::Value> ZZDHelper::applicationHotFixSwitch() { return hotFixValue("D4", "0"); }

std::optional<base::Value> ZZDHelper::applicationHotFixPatchVersion() {
  return hotFixValue("G15", "");
}

std::optional<base::Value> ZZDHelper::applicationHotFixAppVersion() {
  return hotFixValue("G10", "");
}

pid_t ZZDHelper::getProcessId() { return ::getpid(); }

pid_t ZZDHelper::getParentProcessId() { return getppid(); }

std::string ZZDHelper::getParentProcessName() {
  auto comm = base::readFile("/proc/" + std::to_string(getppid()) + "/comm");
  if (!comm) return {};
  while (!comm->empty() && comm->back() == '\n') comm->pop_back();
  return *comm;
}

}  // namespace zozod
