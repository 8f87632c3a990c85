/*
 * Collects the state a crash report should carry and hands it to the crash capture as text while
 * the process is still healthy. A scheduled publish runs on a low-priority queue, takes a snapshot
 * from the data manager, device, environment and registered providers, and serialises it to one
 * escaped key=value line per entry. The text goes to the capture only when it differs from the
 * last one published. parse() reverses the format and tolerates text that was cut short. Nothing
 * is published until the capture is prepared.
 */
#include "modules/crash/ZZDCrashContext.h"

#include <atomic>
#include <mutex>

#include "base/DispatchQueue.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/store/ZZDDataManager.h"
#include "modules/crash/ZZDCrashCapture.h"

namespace zozod {
namespace {

constexpr std::string_view kUserPrefix = "user.";

// Leaves no raw newline or '=' in the output, so the reader can split on both before unescaping:
// "a=b" becomes "a\eb".
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '=':  // only in keys would it matter; escaped everywhere keeps the reader simple
        out += "\\e";
        break;
      default:
        out += c;
    }
  }
}

// Returns false on an unknown escape or a lone trailing backslash; `out` may then hold a partial
// result, so callers must drop it.
bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'e':
        out += '=';
        break;
      default:
        return false;
    }
  }
  return true;
}

// Immortal (never destroyed): a background queue can still publish the context while the
// process exits, after the statics are gone.
std::mutex& gProvidersMutex = *new std::mutex;
std::map<std::string, ZZDCrashContext::Provider>& gProviders =
    *new std::map<std::string, ZZDCrashContext::Provider>;

}  // namespace

// An empty provider removes the key; a second one for the same key replaces the first.
void ZZDCrashContext::setProvider(const std::string& key, Provider provider) {
  std::lock_guard lock(gProvidersMutex);
  if (provider) {
    gProviders[key] = std::move(provider);
  } else {
    gProviders.erase(key);
  }
}

std::optional<std::string> ZZDCrashContext::provided(const std::string& key) {
  Provider provider;
  {
    std::lock_guard lock(gProvidersMutex);
    const auto it = gProviders.find(key);
    if (it == gProviders.end()) return std::nullopt;
    // Copied so that it runs after the lock is released: a provider that itself calls
    // setProvider() or provided() would otherwise block on this non-recursive mutex.
    provider = it->second;
  }
  return provider();
}

// The tag may be stored as a number or as text; 42 and "42" both give "42", and any other type
// gives an empty string.
std::string ZZDCrashContext::storedTag() {
  const auto tag = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDTemporaryValueTag);
  if (tag.isNumber()) return std::to_string(tag.integerValue().value_or(0));
  if (const auto* text = tag.string()) return *text;
  return {};
}

std::string ZZDCrashContext::storedStartTime() {
  const auto stored = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDTemporaryValueSDKStartTime);
  if (const auto* text = stored.string()) return *text;
  // Also as a number, as an earlier build stored it.
  if (stored.isNumber()) return std::to_string(stored.integerValue().value_or(0));
  return {};
}

ZZDCrashContext ZZDCrashContext::current() {
  ZZDCrashContext context;
  auto store = ZZDDataManager::sharedManager();
  auto device = ZZDDevice::currentDevice();
  auto environment = ZZDEnvironmentInfo::sharedInfo();
  auto& v = context.values;
  v[kAppId] = store->fetchStringForKey(ZZDTemporaryValueAppId);
  v[kUserId] = store->fetchStringForKey(ZZDTemporaryValueUserId);
  v[kTag] = storedTag();
  v[kSessionId] = store->fetchStringForKey(ZZDTemporaryValueSessionID);
  // Left out when unknown, so find() returns null for it rather than an empty string.
  if (auto startTime = storedStartTime(); !startTime.empty()) v[kStartTime] = std::move(startTime);
  v[kLastEvent] = std::to_string(environment->lastEvent());
  v[kAPN] = environment->networkAPN();
  v[kFreeMemory] = device->freeMemeory();
  v[kFreeDisk] = device->freeDiskSpace();
  v[kMemoryUsage] = device->getProcessMemoryUsage();
  ZZDProcessMemoryRecord memory{};
  if (device->getProcessMemoryInfo(&memory)) {
    v[kMemoryInfo] = ZZDDevice::getProcessMemoryInfoStr(&memory);
  }
  const auto userKV = store->fetchValueForKey(ZZDTemporaryValueUserKeyValue);
  if (const auto* values = userKV.dictionary()) {
    for (const auto& [key, value] : *values) {
      // User values that aren't strings are dropped.
      if (const auto* text = value.string()) context.userValues[key] = *text;
    }
  }
  std::map<std::string, Provider> providers;
  {
    std::lock_guard lock(gProvidersMutex);
    providers = gProviders;
  }
  // Run last and outside the lock, so a provider registered under one of the keys above overrides
  // the value collected there.
  for (const auto& [key, provider] : providers) v[key] = provider();
  return context;
}

std::string ZZDCrashContext::text() const {
  std::string out;
  auto line = [&](std::string_view prefix, const std::string& key, const std::string& value) {
    out += prefix;
    appendEscaped(out, key);
    out += '=';
    appendEscaped(out, value);
    out += '\n';
  };
  for (const auto& [key, value] : values) line({}, key, value);
  for (const auto& [key, value] : userValues) line(kUserPrefix, key, value);
  return out;
}

// A malformed line is skipped without losing the rest, and a repeated key keeps its last value.
ZZDCrashContext ZZDCrashContext::parse(std::string_view text) {
  ZZDCrashContext context;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // A line without its newline was cut by the buffer's size: not taken.
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // The first raw '=' is the separator, since those inside keys and values were escaped.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key, value;
    if (!unescape(line.substr(0, equals), key) || !unescape(line.substr(equals + 1), value)) {
      continue;
    }
    // Matches only at position 0: "user.level" is stored in userValues as "level".
    if (key.rfind(kUserPrefix, 0) == 0) {
      context.userValues[key.substr(kUserPrefix.size())] = value;
    } else {
      context.values[key] = value;
    }
  }
  return context;
}

// Looks in `values` only, not in userValues; the pointer is valid only as long as that entry stays
// in the map.
const std::string* ZZDCrashContext::find(const char* key) const {
  const auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

void zzdPublishCrashContext() {
  if (!ZZDCrashCapture::isPrepared()) return;
  static std::mutex mutex;
  static auto* last = new std::string();  // kept for the process, like the capture's buffers
  std::string text = ZZDCrashContext::current().text();
  std::lock_guard<std::mutex> lock(mutex);
  if (text == *last) return;
  ZZDCrashCapture::publishContext(text);
  *last = std::move(text);
}

void zzdScheduleCrashContextPublish() {
  static std::atomic<bool> pending{false};
  // The order matters: testing isPrepared() first keeps an early call from setting `pending` with
  // no task queued to clear it. Once it is set, further calls fold into the waiting task.
  if (!ZZDCrashCapture::isPrepared() || pending.exchange(true)) return;
  base::DispatchQueue::global(base::DispatchQueue::Priority::kLow).async([] {
    // Cleared before the snapshot is taken, so a change arriving during the publish queues another
    // pass instead of being missed.
    pending.store(false);
    zzdPublishCrashContext();
  });
}

}  // namespace zozod
