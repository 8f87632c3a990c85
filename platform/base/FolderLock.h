// Exclusive use of a folder by one process: a lock file in it, held until the process ends (the
// kernel drops it even when the process is killed). The app's data folder is used by one running
// copy at a time: its stores are rewritten whole from each process's memory.
#pragma once

#include <filesystem>
#include <string>

namespace base {

class FolderLock {
 public:
  static constexpr char kLockFileName[] = ".farview-lock";

  // Takes the lock of `folder` for the rest of the process; true when this process holds it
  // (also when it already did). False with the reason in `error` when another process holds it or
  // the lock file cannot be made.
  static bool acquire(const std::filesystem::path& folder, std::string* error = nullptr);
};

}  // namespace base
