#include "base/UserDefaults.h"

#include <cstdio>

#include "base/AtomicFile.h"
#include "base/Bundle.h"
#include "base/Container.h"
#include "base/ProcessInfo.h"
#include "base/PropertyList.h"
#include "base/SetAside.h"
#include "base/Strings.h"

namespace base {
namespace {

// "-Key value" pairs. A "-" followed by a digit or '.' is a (negative) value, not a key.
Value parseArguments(const std::vector<std::string>& arguments) {
  auto isKey = [](const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
  };
  Value result = Value::object();
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!isKey(arguments[i])) continue;
    if (i + 1 >= arguments.size() || isKey(arguments[i + 1])) continue;
    result[arguments[i].substr(1)] = arguments[i + 1];
    ++i;
  }
  return result;
}

// The shortest text that reads back as the same number, without a ".0" on whole values.
std::string numberText(const Value& v) {
  std::string text = v.dump();
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  static std::mutex mutex;
  // Never destroyed: background queues may still read the defaults while the process exits.
  static std::shared_ptr<UserDefaults>& current = *new std::shared_ptr<UserDefaults>;
  std::string name = Bundle::mainBundle()->bundleIdentifier();
  if (name.empty()) name = "farview";
  std::filesystem::path file = Container::preferencesDirectory() / (name + ".plist");
  std::lock_guard lock(mutex);
  if (!current || current->file() != file) {
    current = std::make_shared<UserDefaults>(file, ProcessInfo::processInfo().arguments());
  }
  return current;
}

UserDefaults::UserDefaults(std::filesystem::path file, const std::vector<std::string>& arguments)
    : file_(std::move(file)), arguments_(parseArguments(arguments)) {
  // A folder, a device, a FIFO or a huge file in the preferences' place is set aside (one line
  // says so), never waited on or read whole: the settings then start empty and save.
  std::optional<std::string> bytes = readDataFileOrSetAside(file_, kMaxFileSize, "UserDefaults");
  if (!bytes || bytes->empty()) return;
  std::optional<Value> parsed = PropertyList::parse(*bytes);
  if (parsed && parsed->is_object()) {
    stored_ = *std::move(parsed);
    return;
  }
  // A damaged file would be overwritten by the next setting, or keep failing at every launch: it
  // is kept aside for inspection and the defaults start empty.
  std::error_code error;
  const std::filesystem::path aside = setFileAside(file_, "damaged", error);
  std::fprintf(stderr, "UserDefaults: %s is not a readable property list; %s\n", file_.c_str(),
               error ? ("left in place: " + error.message()).c_str()
                     : ("moved aside to " + aside.string()).c_str());
}

const Value* UserDefaults::lookupLocked(std::string_view key) const {
  for (const Value* layer : {&arguments_, &stored_, &registered_}) {
    auto it = layer->find(key);
    if (it != layer->end()) return &*it;
  }
  return nullptr;
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  return v ? std::optional<Value>(*v) : std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return numberText(*v);
  return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  if (!v) return 0;
  if (v->is_string()) return integerValue(v->get_ref<const std::string&>());
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  return asInteger(*v);
}

double UserDefaults::doubleForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  if (!v) return 0;
  if (v->is_string()) return doubleValue(v->get_ref<const std::string&>());
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  return asDouble(*v);
}

bool UserDefaults::boolForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  if (!v) return false;
  if (v->is_string()) {
    std::string text = toLower(trim(v->get_ref<const std::string&>()));
    return text == "yes" || text == "true" || integerValue(text) != 0;
  }
  return asBool(*v);
}

std::optional<std::string> UserDefaults::dataForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  if (!v || !v->is_binary()) return std::nullopt;
  const auto& bytes = v->get_binary();
  return std::string(bytes.begin(), bytes.end());
}

std::optional<Value> UserDefaults::arrayForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  return v && v->is_array() ? std::optional<Value>(*v) : std::nullopt;
}

std::optional<Value> UserDefaults::dictionaryForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Value* v = lookupLocked(key);
  return v && v->is_object() ? std::optional<Value>(*v) : std::nullopt;
}

void UserDefaults::setObject(std::string_view key, const Value& value) {
  std::lock_guard lock(mutex_);
  if (value.is_null()) {
    auto it = stored_.find(key);
    if (it == stored_.end()) return;
    stored_.erase(it);
  } else {
    stored_[std::string(key)] = value;
  }
  dirty_ = true;
  saveLocked();
}

void UserDefaults::setString(std::string_view key, std::string_view value) {
  setObject(key, Value(std::string(value)));
}

void UserDefaults::setInteger(std::string_view key, int64_t value) { setObject(key, Value(value)); }

void UserDefaults::setDouble(std::string_view key, double value) { setObject(key, Value(value)); }

void UserDefaults::setBool(std::string_view key, bool value) { setObject(key, Value(value)); }

void UserDefaults::setData(std::string_view key, std::string_view bytes) {
  setObject(key, Value::binary(std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

void UserDefaults::removeObjectForKey(std::string_view key) { setObject(key, Value()); }

void UserDefaults::registerDefaults(const Value& dictionary) {
  if (!dictionary.is_object()) return;
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : dictionary.items()) {
    if (!value.is_null()) registered_[key] = value;
  }
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  return !dirty_ || saveLocked();
}

bool UserDefaults::saveLocked() {
  std::optional<std::string> bytes = PropertyList::toXml(stored_);
  if (!bytes) return false;
  std::string error;
  if (!writeFileAtomically(file_, *bytes, &error)) {
    std::fprintf(stderr, "UserDefaults: %s\n", error.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace base
