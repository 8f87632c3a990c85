#include "modules/crash/ZZDCrashCapture.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/ThreadHooks.h"
#include "core/util/ZZDHelper.h"
#include "modules/crash/ZZDRawReport.h"
#include "sys/AltStack.h"
#include "sys/CrashSignals.h"
#include "sys/ElfImages.h"
#include "sys/MachineContext.h"
#include "sys/SafeMemory.h"
#include "sys/ThreadList.h"
#include "sys/ThreadSampler.h"
#include "sys/ThreadTracer.h"
#include "sys/Unwinder.h"

namespace zozod {
namespace {

constexpr size_t kMaxImages = 1024;
constexpr size_t kMaxPath = 1024;
constexpr size_t kMaxThreads = 512;
constexpr size_t kTextSize = 64 * 1024;
// The memory map comes last and is cut here: a long one must not take the room of the threads.
constexpr size_t kMapsSize = 256 * 1024;
// Disk blocks set aside for the report at prepare, without growing the file: a crash while the
// disk is full still has room for it (the largest that can be had, down to the smallest).
constexpr off_t kReserveSizes[] = {1024 * 1024, 256 * 1024, 64 * 1024};
constexpr size_t kMaxUnknownFrames = 256;
constexpr size_t kMaxFoundImages = 32;

struct ImageEntry {
  RawImageHead head;
  char path[kMaxPath];
};
struct ImageTable {
  size_t count = 0;
  ImageEntry entries[kMaxImages];
};
struct TextBuffer {
  size_t size = 0;
  char bytes[kTextSize];
};
struct ThreadPayload {
  RawThreadHead head;
  uint64_t frames[kRawMaxFrames];
};

// The report as the handler writes it, kept in memory too: the emergency send reads it from here,
// so a disk with no room for the file still has its crash sent. Untouched (and so unbacked) until
// a crash; large enough for the most threads and images a report holds.
constexpr size_t kMemoryReportSize = 16 * 1024 * 1024;

// Everything the handler touches, allocated once at prepare.
struct Arena {
  ImageTable images[2];
  TextBuffer context[2];
  TextBuffer log[2];
  ThreadPayload thread;
  sys::ThreadSample sample;
  pid_t tids[kMaxThreads];
  char maps[kMapsSize];
  char status[4096];  // a thread's /proc status
  char exception[2048 + sizeof(uint32_t) + kRawMaxFrames * 8];
  char stackWalk[512];
  // Frames that lie in no image of the table (a library still being loaded when the crash came),
  // and the images found for them in the memory map.
  uint64_t unknownFrames[kMaxUnknownFrames];
  size_t unknownCount;
  ImageEntry found;
  uint64_t foundRanges[kMaxFoundImages][2];
  size_t foundCount;
  ElfW(Phdr) segments[64];
  uint8_t elfScratch[4096];
  // Mapped apart, unbacked until a crash: the report in memory, the traced threads.
  uint8_t* report = nullptr;
  sys::TracedThread* traced = nullptr;
};

Arena* gArena = nullptr;
std::atomic<int> gImageIndex{0};
std::atomic<int> gContextIndex{0};
std::atomic<int> gLogIndex{0};
std::atomic<size_t> gExceptionSize{0};
std::atomic<ZZDCrashCapture::AfterCapture> gAfter{nullptr};
int gFd = -1;
size_t gReportSize = 0;  // bytes of the report in memory
bool gMemoryFull = false;
bool gFileTakesWrites = false;  // no write to the file failed yet
bool gHeadOnFile = false;       // the magic and the delivery slot reached the file
char gReportId[40] = {};        // one crash per process: its id is made ahead of time
// The capture may be armed before the program's own static objects are made (from a function the
// executable runs before the libraries' constructors): what prepare() sets up is either constant
// initialised or made at its first use, never overwritten by a later initialiser.
// Never destroyed: a crash while the process exits still writes its report there.
std::string& rawFilePath() {
  static auto* path = new std::string;
  return *path;
}
std::string& rawFileFolder() {
  static auto* folder = new std::string;
  return *folder;
}
std::string& nextSuffixForTesting() {
  static auto* suffix = new std::string;
  return *suffix;
}
constinit std::mutex gPrepareMutex;
constinit std::mutex gPublishMutex;

void writeAll(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A write that no longer fits ends the copy in memory: what follows would not line up.
  if (gArena->report && !gMemoryFull) {
    if (gReportSize + size <= kMemoryReportSize) {
      std::memcpy(gArena->report + gReportSize, bytes, size);
      gReportSize += size;
    } else {
      gMemoryFull = true;
    }
  }
  // After a write the disk refused, the file stays as it is (a torn tail the reader skips).
  if (!gFileTakesWrites) return;
  while (size > 0) {
    const ssize_t written = ::write(gFd, bytes, size);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      gFileTakesWrites = false;
      return;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

void writeSection(RawSection kind, const void* payload, size_t size) {
  const uint32_t head[2] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(size)};
  const uint32_t crc = rawCrc32(payload, size);
  writeAll(head, sizeof head);
  if (size) writeAll(payload, size);
  writeAll(&crc, sizeof crc);
}

int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The other threads' stacks get this much time in all: tracing them at most kTracingBudgetMs,
// sampling those it did not reach the rest, each sampled thread at most kThreadWaitMs. A busy
// machine may take a while to schedule a thread, but the emergency send after the capture keeps
// its own time, and the watchdog must never fire first.
constexpr int kTracingBudgetMs = 1000;
constexpr int kThreadWaitMs = 250;
constexpr int kStacksBudgetMs = 1500;
int64_t gSamplingDeadline = 0;

// Whether the thread blocks the sampler's signal (as some libraries' threads do): asking it would
// only spend the budget waiting. Read from its status ("SigBlk:" in hex) without allocating.
bool blocksSamplingSignal(pid_t tid) {
  const int signal = sys::ThreadSampler::signalNumber();
  if (signal <= 0) return false;
  char path[64] = "/proc/self/task/";
  size_t at = std::strlen(path);
  char digits[16];
  size_t count = 0;
  for (uint32_t value = static_cast<uint32_t>(tid); count == 0 || value; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  while (count) path[at++] = digits[--count];
  std::memcpy(path + at, "/status", 8);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char* text = gArena->status;
  size_t size = 0;
  for (ssize_t got; size < sizeof gArena->status - 1 &&
                    (got = ::read(fd, text + size, sizeof gArena->status - 1 - size)) > 0;) {
    size += static_cast<size_t>(got);
  }
  close(fd);
  text[size] = '\0';
  const char* line = std::strstr(text, "\nSigBlk:");
  if (!line) return false;
  line += 8;
  while (*line == ' ' || *line == '\t') ++line;
  uint64_t mask = 0;
  for (; *line; ++line) {
    const char c = *line;
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) break;
    mask = (mask << 4) | static_cast<uint64_t>(digit);
  }
  return (mask >> (signal - 1)) & 1;
}

// Whether `address` lies in an image of the table (sorted by base).
bool inImageTable(uint64_t address) {
  const ImageTable& table = gArena->images[gImageIndex.load(std::memory_order_acquire)];
  size_t low = 0, high = table.count;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (table.entries[middle].head.base <= address) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low > 0 && address <= table.entries[low - 1].head.end;
}

void noteUnknownFrames(const uint64_t* frames, size_t count) {
  for (size_t i = 0; i < count && gArena->unknownCount < kMaxUnknownFrames; ++i) {
    if (frames[i] > 4096 && !inImageTable(frames[i])) {
      gArena->unknownFrames[gArena->unknownCount++] = frames[i];
    }
  }
}

// One thread's section: from the crashed thread's own signal context, from what the tracer took,
// or sampled (when tracing did not reach it).
void writeThread(pid_t tid, bool crashed, const ucontext_t* context,
                 const sys::TracedThread* traced, size_t& sampled, size_t& none) {
  ThreadPayload& payload = gArena->thread;
  payload.head = RawThreadHead{};
  payload.head.tid = tid;
  payload.head.flags = crashed ? kRawThreadCrashed : 0;
  sys::ThreadList::name(tid, payload.head.name, sizeof payload.head.name);
  if (payload.head.name[0] == '\0' && (crashed || tid == getpid())) {
    // An unnamed main or crashed thread goes by the process's own name.
    const int fd = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const ssize_t got = ::read(fd, payload.head.name, sizeof payload.head.name - 1);
      close(fd);
      size_t size = got > 0 ? static_cast<size_t>(got) : 0;
      while (size > 0 && payload.head.name[size - 1] == '\n') --size;
      payload.head.name[size] = '\0';
    }
  }
  size_t frames = 0;
  if (context) {
    sys::RegisterSet registers;
    sys::readRegisters(context, registers);
    std::memcpy(payload.head.registers, registers.values, sizeof registers.values);
    payload.head.flags |= kRawThreadHasContext;
    uintptr_t* out = reinterpret_cast<uintptr_t*>(payload.frames);
    frames = sys::Unwinder::fromSignalContext(context, out, kRawMaxFrames);
    // Before the unwinder is loaded (a crash while the program loads): where it stood at least.
#if defined(__x86_64__)
    const uint64_t pc = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    const uint64_t pc = context->uc_mcontext.pc;
#endif
    if (frames == 0 && pc != 0) {
      payload.frames[0] = pc;
      frames = 1;
    }
  } else if (traced && traced->state == sys::TracedThread::kTraced) {
    std::memcpy(payload.head.registers, traced->registers.values, sizeof traced->registers.values);
    payload.head.flags |= kRawThreadHasContext | kRawThreadTraced;
    frames = std::min(traced->frameCount, kRawMaxFrames);
    for (size_t i = 0; i < frames; ++i) payload.frames[i] = traced->frames[i];
  } else {
    sys::ThreadSample& sample = gArena->sample;
    const int64_t left = gSamplingDeadline - monotonicMs();
    const int wait = static_cast<int>(left < kThreadWaitMs ? left : kThreadWaitMs);
    if (wait > 0 && !blocksSamplingSignal(tid) &&
        sys::ThreadSampler::sample(tid, sample, wait, wait)) {
      std::memcpy(payload.head.registers, sample.registers.values, sizeof sample.registers.values);
      payload.head.flags |= kRawThreadHasContext | kRawThreadSampled;
      frames = std::min(sample.frameCount, kRawMaxFrames);
      for (size_t i = 0; i < frames; ++i) payload.frames[i] = sample.frames[i];
      ++sampled;
    } else {
      ++none;
    }
  }
  payload.head.frameCount = static_cast<uint32_t>(frames);
  writeSection(RawSection::Thread, &payload, sizeof payload.head + frames * sizeof(uint64_t));
  noteUnknownFrames(payload.frames, frames);
}

// Text into a fixed buffer, without the C library's formatting (not async-signal-safe).
struct TextOut {
  char* out;
  size_t capacity;
  size_t size = 0;
  TextOut& text(const char* value) {
    while (*value && size + 1 < capacity) out[size++] = *value++;
    return *this;
  }
  TextOut& number(uint64_t value) {
    char digits[24];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (count && size + 1 < capacity) out[size++] = digits[--count];
    return *this;
  }
};

// The other threads, traced where tracing is allowed, else sampled; then how it went, one
// "key=value" a line.
void writeOtherThreads(pid_t self) {
  const size_t count = sys::ThreadList::collect(gArena->tids, kMaxThreads);
  const int64_t start = monotonicMs();
  gSamplingDeadline = start + kStacksBudgetMs;
  size_t others = 0;
  sys::TracedThread* traced = sys::ThreadTracer::isPrepared() ? gArena->traced : nullptr;
  if (traced) {
    for (size_t i = 0; i < count; ++i) {
      if (gArena->tids[i] != self) traced[others++].tid = gArena->tids[i];
    }
  }
  sys::TraceOutcome outcome;
  if (traced && others > 0) {
    outcome = sys::ThreadTracer::trace(traced, others, kTracingBudgetMs);
  } else if (!traced) {
    outcome.refusedAt = "prepare";
  }
  size_t sampled = 0, none = 0, at = 0;
  for (size_t i = 0; i < count; ++i) {
    const pid_t tid = gArena->tids[i];
    if (tid == self) continue;
    const sys::TracedThread* entry =
        traced && at < others && traced[at].tid == tid ? &traced[at] : nullptr;
    if (entry) ++at;
    writeThread(tid, false, nullptr, entry, sampled, none);
  }
  TextOut text{gArena->stackWalk, sizeof gArena->stackWalk};
  text.text("threads=").number(others).text("\ntraced=").number(outcome.traced);
  text.text("\nsampled=").number(sampled).text("\nnone=").number(none).text("\n");
  if (outcome.refusedAt) {
    text.text("refused=").text(outcome.refusedAt);
    if (outcome.refusedError) text.text(" ").text(sys::errnoName(outcome.refusedError));
    text.text("\n");
  }
  if (outcome.timedOut) text.text("tracing=stopped at its time limit\n");
  text.text("ms=").number(static_cast<uint64_t>(monotonicMs() - start)).text("\n");
  writeSection(RawSection::StackWalk, gArena->stackWalk, text.size);
}

// The memory map into the arena; its size (0 when it cannot be read).
size_t readMaps() {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t size = 0;
  while (size < kMapsSize) {
    const ssize_t got = ::read(fd, gArena->maps + size, kMapsSize - size);
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  return size;
}

// One line of the memory map: "start-end perms offset dev inode path".
struct MapsLine {
  uint64_t start = 0, end = 0, offset = 0;
  const char* path = nullptr;  // null for an anonymous mapping
  size_t pathSize = 0;
};

uint64_t parseHex(const char*& at, const char* end) {
  uint64_t value = 0;
  for (; at < end; ++at) {
    const char c = *at;
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) break;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return value;
}

// The line at `at` (up to `end`); `at` moves past it. False at the end of the text.
bool nextMapsLine(const char*& at, const char* end, MapsLine& line) {
  if (at >= end) return false;
  const char* lineEnd = at;
  while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
  const char* field = at;
  line = MapsLine{};
  line.start = parseHex(field, lineEnd);
  if (field < lineEnd && *field == '-') ++field;
  line.end = parseHex(field, lineEnd);
  int spaces = 0;
  while (field < lineEnd && spaces < 2) spaces += *field++ == ' ';  // past the permissions
  line.offset = parseHex(field, lineEnd);
  for (spaces = 0; field < lineEnd && spaces < 2; ++field) spaces += *field == ' ';
  while (field < lineEnd && *field != ' ') ++field;  // the inode
  while (field < lineEnd && *field == ' ') ++field;
  if (field < lineEnd && *field == '/') {
    line.path = field;
    line.pathSize = static_cast<size_t>(lineEnd - field);
  }
  at = lineEnd < end ? lineEnd + 1 : end;
  return true;
}

// The image whose ELF header is mapped at `base`, when one of its executable segments holds
// `address`.
bool imageAt(uint64_t base, uint64_t address, ImageEntry& entry) {
  ElfW(Ehdr) header;
  if (!sys::SafeMemory::readValue(base, header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phnum == 0 ||
      header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum > std::size(gArena->segments) ||
      !sys::SafeMemory::read(base + header.e_phoff, gArena->segments,
                             header.e_phnum * sizeof(ElfW(Phdr)))) {
    return false;
  }
  const ElfW(Phdr)* segments = gArena->segments;
  const size_t count = header.e_phnum;
  entry.head = RawImageHead{};
  bool haveBias = false, holds = false;
  uint64_t executableEnd = 0;
  for (size_t i = 0; i < count; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    if (segment.p_type != PT_LOAD) continue;
    if (!haveBias) {
      entry.head.loadBias = base - (segment.p_vaddr & ~uint64_t{0xfff});
      haveBias = true;
    }
    if (segment.p_flags & PF_X) {
      const uint64_t start = entry.head.loadBias + segment.p_vaddr;
      executableEnd = std::max<uint64_t>(executableEnd, start + segment.p_memsz);
      holds |= address >= start && address < start + segment.p_memsz;
    }
  }
  if (!holds) return false;
  entry.head.base = base;
  entry.head.end = executableEnd - 1;
  entry.head.machine = header.e_machine;
  for (size_t i = 0; i < count && entry.head.buildIdSize == 0; ++i) {
    const ElfW(Phdr)& note = segments[i];
    if (note.p_type != PT_NOTE) continue;
    const size_t size = std::min<size_t>(note.p_memsz, sizeof gArena->elfScratch);
    const uint8_t* bytes = gArena->elfScratch;
    if (!sys::SafeMemory::read(entry.head.loadBias + note.p_vaddr, gArena->elfScratch, size)) {
      continue;
    }
    for (size_t offset = 0; offset + sizeof(ElfW(Nhdr)) <= size;) {
      ElfW(Nhdr) head;
      std::memcpy(&head, bytes + offset, sizeof head);
      offset += sizeof head;
      const size_t nameSize = (head.n_namesz + 3u) & ~size_t{3};
      const size_t descSize = (head.n_descsz + 3u) & ~size_t{3};
      if (offset + nameSize + descSize > size) break;
      if (head.n_type == NT_GNU_BUILD_ID && head.n_namesz == 4 &&
          std::memcmp(bytes + offset, "GNU", 4) == 0) {
        entry.head.buildIdSize =
            static_cast<uint8_t>(std::min<size_t>(head.n_descsz, sizeof entry.head.buildId));
        std::memcpy(entry.head.buildId, bytes + offset + nameSize, entry.head.buildIdSize);
        break;
      }
      offset += nameSize + descSize;
    }
  }
  return true;
}

// The image that holds `address`, from the memory map and the ELF headers in memory: a library the
// loader is still loading is not in the table yet, and asking the loader would take its lock. The
// file's mapping at offset 0 holds its ELF header. False when the address lies in no ELF file.
bool imageFromMaps(uint64_t address, const char* maps, size_t mapsSize, ImageEntry& entry) {
  const char* end = maps + mapsSize;
  MapsLine line, holder;
  bool found = false;
  for (const char* at = maps; nextMapsLine(at, end, line);) {
    if (address >= line.start && address < line.end) {
      holder = line;
      found = holder.path != nullptr;
      break;
    }
  }
  if (!found) return false;
  // The candidates below the address, nearest first: a small file maps its first page into every
  // segment, so only the one whose executable segment, placed from it, holds the address is the
  // start.
  uint64_t below = address + 1;
  for (;;) {
    uint64_t base = 0;
    for (const char* at = maps; nextMapsLine(at, end, line);) {
      if (line.offset == 0 && line.path && line.pathSize == holder.pathSize &&
          std::memcmp(line.path, holder.path, line.pathSize) == 0 && line.start < below &&
          line.start > base) {
        base = line.start;
      }
    }
    if (base == 0) return false;
    below = base;
    if (imageAt(base, address, entry)) break;
  }
  entry.head.pathSize = static_cast<uint32_t>(std::min(holder.pathSize, kMaxPath));
  std::memcpy(entry.path, holder.path, entry.head.pathSize);
  return true;
}

// An image section for each image the frames outside the table lie in, found without the loader.
void writeImagesOfUnknownFrames(size_t mapsSize) {
  for (size_t i = 0; i < gArena->unknownCount && gArena->foundCount < kMaxFoundImages; ++i) {
    const uint64_t address = gArena->unknownFrames[i];
    bool known = false;
    for (size_t j = 0; j < gArena->foundCount && !known; ++j) {
      known = address >= gArena->foundRanges[j][0] && address <= gArena->foundRanges[j][1];
    }
    if (known || !imageFromMaps(address, gArena->maps, mapsSize, gArena->found)) continue;
    const ImageEntry& entry = gArena->found;
    gArena->foundRanges[gArena->foundCount][0] = entry.head.base;
    gArena->foundRanges[gArena->foundCount][1] = entry.head.end;
    ++gArena->foundCount;
    writeSection(RawSection::Image, &entry, sizeof entry.head + entry.head.pathSize);
  }
}

// --- the image table, filled outside the handler.

std::vector<uint8_t> buildIdOf(const dl_phdr_info* info, const ElfW(Phdr) & note) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(info->dlpi_addr + note.p_vaddr);
  size_t offset = 0;
  while (offset + sizeof(ElfW(Nhdr)) <= note.p_memsz) {
    ElfW(Nhdr) header;
    std::memcpy(&header, bytes + offset, sizeof header);
    offset += sizeof header;
    const size_t nameSize = (header.n_namesz + 3u) & ~size_t{3};
    const size_t descSize = (header.n_descsz + 3u) & ~size_t{3};
    if (offset + nameSize + descSize > note.p_memsz) break;
    if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
        std::memcmp(bytes + offset, "GNU", 4) == 0) {
      const uint8_t* desc = bytes + offset + nameSize;
      return std::vector<uint8_t>(desc, desc + header.n_descsz);
    }
    offset += nameSize + descSize;
  }
  return {};
}

int collectImage(dl_phdr_info* info, size_t, void* data) {
  auto& images = *static_cast<std::vector<ImageEntry>*>(data);
  const bool main = images.empty();
  std::string path = info->dlpi_name ? info->dlpi_name : "";
  if (main && path.empty()) {
    std::error_code error;
    path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  }
  if (!main && path.empty()) return 0;  // the vDSO: no file to look symbols up in
  ImageEntry entry{};
  entry.head.loadBias = info->dlpi_addr;
  bool haveBase = false;
  uint64_t executableEnd = 0;
  std::vector<uint8_t> buildId;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD) {
      if (!haveBase) {
        entry.head.base = info->dlpi_addr + (segment.p_vaddr & ~uint64_t{0xfff});
        haveBase = true;
      }
      if (segment.p_flags & PF_X)
        executableEnd =
            std::max<uint64_t>(executableEnd, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    } else if (segment.p_type == PT_NOTE && buildId.empty()) {
      buildId = buildIdOf(info, segment);
    }
  }
  if (!haveBase) return 0;
  entry.head.end = executableEnd > entry.head.base ? executableEnd - 1 : entry.head.base;
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(entry.head.base);
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0) entry.head.machine = header->e_machine;
  entry.head.buildIdSize =
      static_cast<uint8_t>(std::min(buildId.size(), sizeof entry.head.buildId));
  std::memcpy(entry.head.buildId, buildId.data(), entry.head.buildIdSize);
  const size_t pathSize = std::min(path.size(), kMaxPath);
  std::memcpy(entry.path, path.data(), pathSize);
  entry.head.pathSize = static_cast<uint32_t>(pathSize);
  images.push_back(entry);
  return 0;
}

// `keepTail`: a text too long for the buffer keeps its end (the newest log lines), else its start.
void publishText(TextBuffer* buffers, std::atomic<int>& index, const std::string& text,
                 bool keepTail) {
  if (!gArena) return;
  std::lock_guard<std::mutex> lock(gPublishMutex);
  const int next = 1 - index.load();
  TextBuffer& buffer = buffers[next];
  buffer.size = std::min(text.size(), kTextSize);
  const size_t from = keepTail ? text.size() - buffer.size : 0;
  std::memcpy(buffer.bytes, text.data() + from, buffer.size);
  index.store(next, std::memory_order_release);
}

void* mapUnbacked(size_t size) {
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

// Creates and locks this launch's file in `folder` and sets its room aside.
void openFile(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A name of this launch's own, never an existing file: a raw report an earlier run left (under
  // the same pid, as a container gives at every launch, or in another pid namespace) waits there
  // for its delivery.
  for (int attempt = 0; attempt < 8 && gFd < 0; ++attempt) {
    std::string suffix = nextSuffixForTesting().empty()
                             ? ZZDHelper::generateUUID().substr(0, 8)
                             : std::exchange(nextSuffixForTesting(), std::string());
    rawFilePath() = (std::filesystem::path(folder) /
                     (std::string(kRawReportFilePrefix) + std::to_string(getpid()) + "-" + suffix))
                        .string();
    const int fd = open(rawFilePath().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // The lock tells a later launch that this process is alive and the file is not yet a
    // report; a file whose lock someone else holds is not ours to write.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    gFd = fd;
    rawFileFolder() = folder;
    for (const off_t size : kReserveSizes) {
      if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) break;
    }
  }
  if (gFd < 0) rawFilePath().clear();
}

// A clean end leaves no empty file behind: it would hold its reserved room until the next launch.
// Only the process that armed the capture: a forked child that exits shares the file but not its
// life. A prepare under way on another thread is not waited for.
pid_t gArmedBy = 0;
// Whether the unwinder and the tracer are loaded (never at load: see prepareAtLoad).
bool gCompleted = false;
void removeEmptyFileAtExit() {
  std::unique_lock<std::mutex> lock(gPrepareMutex, std::try_to_lock);
  if (!lock.owns_lock() || getpid() != gArmedBy) return;
  if (gFd < 0 || sys::CrashSignals::hasIncident()) return;
  struct stat info {};
  if (fstat(gFd, &info) == 0 && info.st_size == 0) unlink(rawFilePath().c_str());
}

void onCapture(int signal, siginfo_t* info, ucontext_t* context) {
  ZZDCrashCapture::capture(signal, info, context);
}

}  // namespace

bool ZZDCrashCapture::prepare(const std::string& folder) { return prepareLocked(folder, true); }

bool ZZDCrashCapture::prepareAtLoad(const std::string& folder) {
  return prepareLocked(folder, false);
}

bool ZZDCrashCapture::prepareLocked(const std::string& folder, bool complete) {
  std::lock_guard<std::mutex> lock(gPrepareMutex);
  if (complete && !gCompleted) {
    gCompleted = true;
    sys::Unwinder::prepare();
    sys::ThreadSampler::install();
    sys::ThreadTracer::prepare();
  }
  if (!gArena) {
    gArena = new Arena();  // lives for the process: the handler may run at any time
    gArena->report = static_cast<uint8_t*>(mapUnbacked(kMemoryReportSize));
    gArena->traced =
        static_cast<sys::TracedThread*>(mapUnbacked(kMaxThreads * sizeof(sys::TracedThread)));
    const std::string id = ZZDHelper::generateUUID();
    std::memcpy(gReportId, id.data(), std::min(id.size(), sizeof gReportId - 1));
    // Libraries the program loads itself are in the table before they can crash.
    sys::ElfImages::setLoadObserver(&ZZDCrashCapture::refreshImages);
    // Base's threads get an alternate stack, so an overflow on one of them is reported too.
    base::ThreadHooks::set([] { sys::AltStack::ensureForThread(); },
                           [] { sys::AltStack::releaseForThread(); });
    gArmedBy = getpid();
    // Also at a quick exit: the program ends that way once its own work is saved.
    std::atexit(removeEmptyFileAtExit);
    std::at_quick_exit(removeEmptyFileAtExit);
  }
  if (gFd >= 0 && std::filesystem::path(folder).lexically_normal() !=
                      std::filesystem::path(rawFileFolder()).lexically_normal()) {
    // Armed at launch before the folder was known for sure (another one given since): the
    // reports go where the next launch looks for them.
    struct stat info {};
    if (fstat(gFd, &info) == 0 && info.st_size == 0) {
      unlink(rawFilePath().c_str());
      close(gFd);
      gFd = -1;
    }
  }
  // First time, or again after a stop took the (empty) file away. Without a file the capture
  // still keeps the report in memory for the emergency send.
  if (gFd < 0) openFile(folder);
  refreshImages();
  return sys::CrashSignals::install(onCapture) && gFd >= 0;
}

void ZZDCrashCapture::shutdown() {
  std::lock_guard<std::mutex> lock(gPrepareMutex);
  sys::CrashSignals::uninstall();
  if (gFd >= 0 && !sys::CrashSignals::hasIncident()) {
    struct stat info {};
    if (fstat(gFd, &info) == 0 && info.st_size == 0) {
      unlink(rawFilePath().c_str());
      // The handlers are gone, so nothing writes here any more; the next prepare opens anew.
      close(gFd);
      gFd = -1;
    }
  }
}

std::vector<RawImage> ZZDCrashCapture::currentImages() {
  std::vector<RawImage> images;
  if (!gArena) return images;
  std::lock_guard<std::mutex> lock(gPublishMutex);
  const ImageTable& table = gArena->images[gImageIndex.load()];
  for (size_t i = 0; i < table.count; ++i) {
    const ImageEntry& entry = table.entries[i];
    RawImage image;
    image.base = entry.head.base;
    image.end = entry.head.end;
    image.loadBias = entry.head.loadBias;
    image.machine = entry.head.machine;
    image.buildId.assign(entry.head.buildId, entry.head.buildId + entry.head.buildIdSize);
    image.path.assign(entry.path, entry.head.pathSize);
    images.push_back(std::move(image));
  }
  return images;
}

std::vector<std::string> ZZDCrashCapture::imagePaths() {
  std::vector<std::string> paths;
  if (!gArena) return paths;
  std::lock_guard<std::mutex> lock(gPublishMutex);
  const ImageTable& table = gArena->images[gImageIndex.load()];
  for (size_t i = 0; i < table.count; ++i) {
    paths.emplace_back(table.entries[i].path, table.entries[i].head.pathSize);
  }
  return paths;
}

void ZZDCrashCapture::setNextRawFileSuffixForTesting(const std::string& suffix) {
  std::lock_guard<std::mutex> lock(gPrepareMutex);
  nextSuffixForTesting() = suffix;
}

bool ZZDCrashCapture::isPrepared() { return gArena != nullptr && sys::CrashSignals::isInstalled(); }
std::string ZZDCrashCapture::rawPath() { return rawFilePath(); }

void ZZDCrashCapture::refreshImages() {
  if (!gArena) return;
  std::vector<ImageEntry> images;
  images.reserve(64);
  dl_iterate_phdr(collectImage, &images);
  std::sort(images.begin(), images.end(),
            [](const ImageEntry& a, const ImageEntry& b) { return a.head.base < b.head.base; });
  std::lock_guard<std::mutex> lock(gPublishMutex);
  const int next = 1 - gImageIndex.load();
  ImageTable& table = gArena->images[next];
  table.count = std::min(images.size(), kMaxImages);
  std::copy_n(images.begin(), table.count, table.entries);
  gImageIndex.store(next, std::memory_order_release);
}

void ZZDCrashCapture::publishContext(const std::string& text) {
  publishText(gArena ? gArena->context : nullptr, gContextIndex, text, false);
}
void ZZDCrashCapture::publishLog(const std::string& text) {
  publishText(gArena ? gArena->log : nullptr, gLogIndex, text, true);
}

std::string ZZDCrashCapture::publishedContext() {
  if (!gArena) return {};
  std::lock_guard<std::mutex> lock(gPublishMutex);
  const TextBuffer& buffer = gArena->context[gContextIndex.load()];
  return std::string(buffer.bytes, buffer.size);
}

std::string ZZDCrashCapture::publishedLog() {
  if (!gArena) return {};
  std::lock_guard<std::mutex> lock(gPublishMutex);
  const TextBuffer& buffer = gArena->log[gLogIndex.load()];
  return std::string(buffer.bytes, buffer.size);
}

void ZZDCrashCapture::setPendingException(const char* name, const char* reason,
                                          const uint64_t* frames, size_t count) noexcept {
  if (!gArena) return;
  char* out = gArena->exception;
  const size_t nameSize = std::min<size_t>(strlen(name), 1023);
  const size_t reasonSize = std::min<size_t>(reason ? strlen(reason) : 0, 1023);
  size_t size = 0;
  std::memcpy(out + size, name, nameSize);
  size += nameSize;
  out[size++] = '\0';
  if (reasonSize) std::memcpy(out + size, reason, reasonSize);
  size += reasonSize;
  out[size++] = '\0';
  const uint32_t frameCount = static_cast<uint32_t>(std::min(count, kRawMaxFrames));
  std::memcpy(out + size, &frameCount, sizeof frameCount);
  size += sizeof frameCount;
  if (frameCount) std::memcpy(out + size, frames, frameCount * sizeof(uint64_t));
  size += frameCount * sizeof(uint64_t);
  gExceptionSize.store(size, std::memory_order_release);
}

void ZZDCrashCapture::setAfterCapture(AfterCapture hook) { gAfter.store(hook); }
ZZDCrashCapture::AfterCapture ZZDCrashCapture::afterCapture() { return gAfter.load(); }

void ZZDCrashCapture::capture(int signal, siginfo_t* info, ucontext_t* context) noexcept {
  if (!gArena) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const pid_t self = sys::ThreadList::currentTid();
  gReportSize = 0;
  gMemoryFull = false;
  gFileTakesWrites = gFd >= 0;
  if (gFileTakesWrites) {
    lseek(gFd, 0, SEEK_SET);
    // An empty file stays untouched: truncating it would give its reserved blocks back.
    struct stat written {};
    if (fstat(gFd, &written) == 0 && written.st_size > 0 && ftruncate(gFd, 0) != 0) {
      // Writing over the start still gives a readable report.
    }
  }
  uint8_t preamble[kRawPreambleSize] = {};
  std::memcpy(preamble, kRawReportMagic, sizeof kRawReportMagic);
  writeAll(preamble, sizeof preamble);
  gHeadOnFile = gFileTakesWrites;

  RawHeader header;
  header.signal = signal;
  header.code = info ? info->si_code : 0;
  header.faultAddress = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  if (info && info->si_code <= 0) {
    header.senderPid = info->si_pid;
    header.senderUid = info->si_uid;
  }
  header.timeMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  header.pid = getpid();
  header.crashedTid = self;
  header.registerCount = static_cast<uint32_t>(sys::kRegisterCount);
  std::memcpy(header.reportId, gReportId, sizeof header.reportId);
  writeSection(RawSection::Header, &header, sizeof header);

  if (const size_t size = gExceptionSize.load(std::memory_order_acquire)) {
    writeSection(RawSection::Exception, gArena->exception, size);
  }

  // What needs no unwinding first: unwinding may block (it takes the loader's lock, which the
  // crashed code may hold), and the watchdog then finds these sections already written. Then the
  // threads, the crashed one first, and the memory map last: on a disk with little room left the
  // stacks are what matters.
  const ImageTable& table = gArena->images[gImageIndex.load(std::memory_order_acquire)];
  for (size_t i = 0; i < table.count; ++i) {
    const ImageEntry& entry = table.entries[i];
    // Head and path are one payload; they sit side by side in the entry.
    writeSection(RawSection::Image, &entry, sizeof entry.head + entry.head.pathSize);
  }
  const TextBuffer& context_ = gArena->context[gContextIndex.load(std::memory_order_acquire)];
  writeSection(RawSection::Context, context_.bytes, context_.size);
  const TextBuffer& log = gArena->log[gLogIndex.load(std::memory_order_acquire)];
  writeSection(RawSection::Log, log.bytes, log.size);

  size_t unused = 0;
  gArena->unknownCount = 0;
  gArena->foundCount = 0;
  writeThread(self, true, context, nullptr, unused, unused);
  writeOtherThreads(self);
  const size_t mapsSize = readMaps();
  writeImagesOfUnknownFrames(mapsSize);
  if (mapsSize > 0) writeSection(RawSection::Maps, gArena->maps, mapsSize);
  writeSection(RawSection::End, nullptr, 0);
  if (auto after = gAfter.load()) after();
}

const uint8_t* ZZDCrashCapture::capturedReport(size_t& size) noexcept {
  size = gArena && gArena->report ? gReportSize : 0;
  return size ? gArena->report : nullptr;
}

bool ZZDCrashCapture::markDelivered() noexcept {
  if (gFd < 0 || !gHeadOnFile) return false;
  return pwrite(gFd, &kRawDelivered, 1, kRawDeliverySlotOffset) == 1;
}

}  // namespace zozod
