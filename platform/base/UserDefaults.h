// Small persistent settings, kept as a property list.
//
// A value is looked up in three layers: the launch arguments ("-Key value" pairs on the command
// line; strings, never stored), then the stored values, then the registered defaults.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"

namespace base {

class UserDefaults {
 public:
  // The app's defaults: Library/Preferences/<bundle identifier>.plist in the current container,
  // with the process's launch arguments on top. When the container root changes, the next call
  // returns an instance for the new container.
  static std::shared_ptr<UserDefaults> standardUserDefaults();

  // Defaults stored in `file`, which is read now (missing or unreadable reads as empty).
  // `arguments` is a command line, program first, that supplies the argument layer.
  explicit UserDefaults(std::filesystem::path file, const std::vector<std::string>& arguments = {});

  // The largest preferences file read: settings are a few kilobytes, so a file beyond this is
  // not one and is set aside.
  static constexpr size_t kMaxFileSize = size_t{16} << 20;

  std::optional<Value> objectForKey(std::string_view key) const;
  // Strings, and numbers as their decimal text.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // Numbers (truncated), booleans as 0/1, strings by their leading number; else 0.
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  // Booleans, non-zero numbers, strings "YES"/"true" or with a non-zero leading number.
  bool boolForKey(std::string_view key) const;
  std::optional<std::string> dataForKey(std::string_view key) const;
  std::optional<Value> arrayForKey(std::string_view key) const;
  std::optional<Value> dictionaryForKey(std::string_view key) const;

  // Setters store and write the file at once. Setting null removes the key.
  void setObject(std::string_view key, const Value& value);
  void setString(std::string_view key, std::string_view value);
  void setInteger(std::string_view key, int64_t value);
  void setDouble(std::string_view key, double value);
  void setBool(std::string_view key, bool value);
  void setData(std::string_view key, std::string_view bytes);
  void removeObjectForKey(std::string_view key);

  // Fallback values for keys that are neither given as arguments nor stored; never written.
  void registerDefaults(const Value& dictionary);

  // Writes any stored values a failed earlier write left unsaved. False when writing fails.
  bool synchronize();

  const std::filesystem::path& file() const { return file_; }

 private:
  const Value* lookupLocked(std::string_view key) const;
  bool saveLocked();

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  Value arguments_ = Value::object();
  Value stored_ = Value::object();
  Value registered_ = Value::object();
  bool dirty_ = false;
};

}  // namespace base
