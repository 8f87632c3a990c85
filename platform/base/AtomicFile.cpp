#include "base/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/SetAside.h"

namespace base {
namespace {

bool fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

// The process's umask, read without setting it: umask() would change it, for a moment, for every
// thread.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 077;
}

// The temporary file beside a target: its name, a dot and mkostemp's six letters or digits.
constexpr std::string_view kTemporarySuffix = ".XXXXXX";

bool isTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() + kTemporarySuffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view tail = name.substr(name.size() - kTemporarySuffix.size());
  if (tail[0] != '.') return false;
  for (char c : tail.substr(1)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error) {
  std::string temp = path.string() + std::string(kTemporarySuffix);
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, "create " + temp);
  // The user's data is the owner's alone: mkostemp's 0600, less under a stricter umask.
  const mode_t mode = 0600 & ~currentUmask();
  if (mode != 0600) ::fchmod(fd, mode);
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      return fail(error, "write " + temp);
    }
    data += written;
    left -= size_t(written);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail(error, "flush " + temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail(error, "rename to " + path.string());
  }
  // Make the rename itself durable.
  std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

size_t removeLeftoverTemporaryFiles(const std::filesystem::path& folder, std::string_view prefix,
                                    double minimumAge) {
  namespace fs = std::filesystem;
  size_t removed = 0;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  // File times are the kernel's real time, whatever clock the program runs on.
  const auto now = fs::file_time_type::clock::now();
  const auto age = std::chrono::duration_cast<fs::file_time_type::duration>(
      std::chrono::duration<double>(minimumAge));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path& path = it->path();
    if (!isTemporaryName(path.filename().native(), prefix)) continue;
    std::error_code fileError;
    if (!fs::is_regular_file(fs::symlink_status(path, fileError))) continue;
    const auto modified = fs::last_write_time(path, fileError);
    if (fileError || now - modified < age) continue;
    if (fs::remove(path, fileError)) ++removed;
  }
  return removed;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  // Plain reads: a stream's read error (a directory: "Is a directory") throws from inside the
  // stream buffer whatever its exception mask, and would escape the caller's queue task.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(size_t(st.st_size));
  }
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, size_t(got));
  }
  ::close(fd);
  return bytes;
}

namespace {

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

DataFileRead readDataFile(const std::filesystem::path& path, size_t limit) {
  DataFileRead result;
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) result.problem = std::strerror(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    result.problem = kindOf(st.st_mode);
  } else if (static_cast<uintmax_t>(st.st_size) > limit) {
    result.problem = "larger than " + std::to_string(limit) + " bytes";
  } else {
    // One byte more than the file's size shows the end (or a file that grew since fstat, up to
    // one byte past the bound).
    std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t done = 0;
    for (;;) {
      if (done == bytes.size()) {
        if (bytes.size() > limit) break;
        bytes.resize(std::min(limit + 1, std::max<size_t>(bytes.size() * 2, 4096)));
      }
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result.problem = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    if (result.problem.empty() && done > limit) {
      result.problem = "larger than " + std::to_string(limit) + " bytes";
    } else if (result.problem.empty()) {
      bytes.resize(done);
      result.bytes = std::move(bytes);
    }
  }
  ::close(fd);
  return result;
}

std::optional<std::string> readDataFileOrSetAside(const std::filesystem::path& path, size_t limit,
                                                  std::string_view who) {
  DataFileRead read = readDataFile(path, limit);
  if (read.problem.empty()) return std::move(read.bytes);
  std::error_code error;
  const std::filesystem::path aside = setFileAside(path, "damaged", error);
  const std::string outcome =
      error ? "left in place: " + error.message() : "moved aside to " + aside.string();
  std::fprintf(stderr, "%.*s: %s is %s; %s\n", static_cast<int>(who.size()), who.data(),
               path.c_str(), read.problem.c_str(), outcome.c_str());
  return std::nullopt;
}

}  // namespace base
