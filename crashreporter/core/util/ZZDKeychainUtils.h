// Generic passwords by (account, service), kept in a file store of their own in the container's
// Library/Keychains: a folder only the user may open, one file written atomically and locked
// against other processes while it changes (a lock held too long fails the call).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/ZZDError.h"

namespace zozod {

class ZZDKeychainUtils {
 public:
  // Error codes of the store.
  static constexpr int64_t kMissingArgument = 104;
  static constexpr int64_t kErrSecItemNotFound = -25300;
  static constexpr int64_t kErrSecIO = -36;
  static constexpr int64_t kErrSecDecode = -26275;
  // An item whose stored password cannot be read as text.
  static constexpr int64_t kUnreadablePassword = -1999;

  static constexpr std::string_view kAccessibleAlways = "kSecAttrAccessibleAlways";

  // The longest a call waits for the store's lock (seconds on base::Clock) before it fails with
  // kErrSecIO.
  static constexpr double kLockTimeout = 5;

  // None without an error when there is no such item.
  static std::optional<std::string> getPasswordForUsername(
      std::optional<std::string_view> username, std::optional<std::string_view> serviceName,
      ZZDError* error = nullptr);
  // Storing the password an item already has, or any password over an existing one without
  // `updateExisting`, answers YES and writes nothing.
  static bool storeUsername(std::optional<std::string_view> username,
                            std::optional<std::string_view> password,
                            std::optional<std::string_view> serviceName, bool updateExisting,
                            ZZDError* error = nullptr);
  static bool storeUsername(std::optional<std::string_view> username,
                            std::optional<std::string_view> password,
                            std::optional<std::string_view> serviceName, bool updateExisting,
                            std::string_view accessibility, ZZDError* error = nullptr);
  static bool deleteItemForUsername(std::optional<std::string_view> username,
                                    std::optional<std::string_view> serviceName,
                                    ZZDError* error = nullptr);
  static bool purgeItemsForServiceName(std::optional<std::string_view> serviceName,
                                       ZZDError* error = nullptr);

  // <container>/Library/Keychains unless set; tests may put it in a folder of their own.
  static std::filesystem::path storeDirectory();
  // An empty path returns to the default.
  static void setStoreDirectory(const std::filesystem::path& directory);
};

}  // namespace zozod
