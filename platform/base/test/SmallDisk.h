// A full disk for tests: in a forked child, a private mount namespace with a small tmpfs filled
// to the last block. Mounting needs root (CI runs as root); callers fall back to an injected
// failure when it is not available.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace base::test {

// Call in a forked child only: the mount lives in the child's own namespace and goes with it.
// Mounts a tmpfs of `bytes` at `folder` (created) and returns whether it worked.
inline bool mountSmallDisk(const std::filesystem::path& folder, size_t bytes) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Writes a filler file in `folder` until the disk refuses another byte.
inline void fillDisk(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  std::vector<char> block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

}  // namespace base::test
