#include "base/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace base {

bool FolderLock::acquire(const std::filesystem::path& folder, std::string* error) {
  static std::mutex mutex;
  static auto* held = new std::map<std::string, int>;  // by folder; kept open until exit
  std::lock_guard lock(mutex);
  std::error_code ignored;
  const std::string key = std::filesystem::weakly_canonical(folder, ignored).string();
  if (held->contains(key)) return true;
  const std::filesystem::path file = folder / kLockFileName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot make " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    if (error) {
      *error = code == EWOULDBLOCK ? "another running Farview is using " + folder.string()
                                   : "cannot lock " + file.string() + ": " + std::strerror(code);
    }
    return false;
  }
  (*held)[key] = fd;
  return true;
}

}  // namespace base
