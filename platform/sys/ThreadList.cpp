/*
 * Lists thread ids from /proc/self/task and finds their names, using fixed storage and raw calls
 * on the listing path. registerName() and unregisterName() maintain the shared slot table gNames,
 * and name() searches it before falling back to the thread's comm file. The atomic tid in a slot
 * controls who may fill it and when its name can be found.
 */
#include "sys/ThreadList.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace sys {
namespace {

struct NameSlot {
  // 0 means free and -1 means claimed and being filled; another value is the thread the name
  // belongs to.
  std::atomic<pid_t> tid{0};
  char name[ThreadList::kNameSize];
};
constexpr size_t kSlots = 256;
NameSlot gNames[kSlots];

// Layout of a getdents64 record; the name starts right after d_type and ends with a NUL.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

bool parsePid(const char* text, pid_t& out) {
  if (*text == '\0') return false;
  long value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + (*text - '0');
    // Checked at each digit, so the value cannot overflow: 2147483648 is refused at its last
    // digit.
    if (value > 0x7fffffff) return false;
  }
  out = static_cast<pid_t>(value);
  return true;
}

void appendNumber(char*& cursor, long value) {
  char digits[24];
  int count = 0;
  do {
    // Digits come out lowest first, so 4021 is stored as 1, 2, 0, 4 and copied out backwards. No
    // NUL is added; the caller must end the text.
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *cursor++ = digits[--count];
}

// Reads a comm file ("name\n") into out without the newline.
bool readComm(const char* path, char* out, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, out, size - 1);
  close(fd);
  if (got <= 0) return false;
  size_t length = static_cast<size_t>(got);
  while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\0')) --length;
  out[length] = '\0';
  return true;
}

}  // namespace

pid_t ThreadList::currentTid() noexcept { return static_cast<pid_t>(syscall(SYS_gettid)); }

size_t ThreadList::collect(pid_t* out, size_t capacity) noexcept {
  if (capacity == 0) return 0;
  const pid_t pid = getpid();
  size_t count = 0;
  // Written before the directory is opened, so the main thread is reported even when the open
  // fails.
  out[count++] = pid;
  const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return count;
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    // 0 is the end of the directory and a negative value an error; either way the ids found so far
    // are kept.
    if (got <= 0) break;
    for (long offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
      offset += entry->d_reclen;
      pid_t tid = 0;
      // Drops "." and "..", which are not numbers, and the main thread, which is already first.
      if (!parsePid(entry->d_name, tid) || tid == pid) continue;
      if (count < capacity) out[count++] = tid;
    }
  }
  close(fd);
  return count;
}

void ThreadList::registerName(pid_t tid, const char* name) noexcept {
  if (tid == getpid()) {
    // The main thread's comm is the process name; renaming it would rename the process.
  } else {
    char shortName[16];
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[15] = '\0';
    // pthread_self() names the caller, so the kernel's name is set just when a thread registers
    // itself; for another tid the table alone takes the name.
    if (tid == currentTid()) pthread_setname_np(pthread_self(), shortName);
  }
  for (auto& slot : gNames) {
    pid_t expected = 0;
    // The exchange from 0 to -1 lets one thread win a free slot. The tid is stored after the name,
    // so a reader that finds a newly filled slot sees its finished text. With no slot to take, the
    // name is not kept.
    if (slot.tid.load() == tid || slot.tid.compare_exchange_strong(expected, -1)) {
      std::strncpy(slot.name, name, kNameSize - 1);
      slot.name[kNameSize - 1] = '\0';
      slot.tid.store(tid);
      return;
    }
  }
}

void ThreadList::unregisterName(pid_t tid) noexcept {
  for (auto& slot : gNames) {
    pid_t expected = tid;
    // Frees the slot by its tid alone; the old text stays but no longer matches that thread.
    if (slot.tid.compare_exchange_strong(expected, 0)) return;
  }
}

void ThreadList::name(pid_t tid, char* out, size_t size) noexcept {
  if (size == 0) return;
  out[0] = '\0';
  for (auto& slot : gNames) {
    if (slot.tid.load(std::memory_order_acquire) == tid) {
      std::strncpy(out, slot.name, size - 1);
      out[size - 1] = '\0';
      return;
    }
  }
  char path[64] = "/proc/self/task/";
  char* cursor = path + std::strlen(path);
  appendNumber(cursor, tid);
  // Six bytes: the five of "/comm" and the NUL that ends the path.
  std::memcpy(cursor, "/comm", 6);
  char comm[32];
  // A thread that has already ended has no comm file, so out stays "".
  if (!readComm(path, comm, sizeof comm)) return;
  char processName[32];
  if (readComm("/proc/self/comm", processName, sizeof processName) &&
      std::strcmp(comm, processName) == 0) {
    return;  // an unnamed thread (the main one included) carries the process's name
  }
  std::strncpy(out, comm, size - 1);
  out[size - 1] = '\0';
}

std::string ThreadList::name(pid_t tid) {
  char buffer[kNameSize];
  name(tid, buffer, sizeof buffer);
  return buffer;
}

}  // namespace sys
