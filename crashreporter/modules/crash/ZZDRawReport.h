// The raw crash report: what the signal handler writes with plain write(2) calls before anything
// else (and keeps in memory for the emergency thread), and what the next launch reads back. A file
// is a magic, a delivery slot, then sections, each [kind u32][length u32][payload][crc32 of
// payload u32], so a torn tail or a damaged section loses only itself. The slot's first byte is
// set in place once the collector accepted the record: overwriting written bytes takes no room on
// the disk, so the mark cannot fail for want of space. (Files of the first version have no slot.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zozod {

inline constexpr char kRawReportMagic[8] = {'Z', 'Z', 'D', 'R', 'A', 'W', '0', '2'};
inline constexpr char kRawReportMagicV1[8] = {'Z', 'Z', 'D', 'R', 'A', 'W', '0', '1'};
inline constexpr size_t kRawDeliverySlotOffset = sizeof kRawReportMagic;
inline constexpr size_t kRawDeliverySlotSize = 8;
// Where the first section starts.
inline constexpr size_t kRawPreambleSize = kRawDeliverySlotOffset + kRawDeliverySlotSize;
inline constexpr uint8_t kRawDelivered = 1;
inline constexpr const char* kRawReportFilePrefix = "zozod-data-raw-";
inline constexpr size_t kRawMaxFrames = 1000;
inline constexpr size_t kRawThreadNameSize = 64;

enum class RawSection : uint32_t {
  Header = 1,
  Exception = 2,
  Thread = 3,
  Image = 4,
  Maps = 5,
  Context = 6,
  Log = 7,
  End = 8,
  // How the other threads' stacks were taken, and why tracing them was not possible (text).
  StackWalk = 9,
};

// Fixed layouts, written as they are in memory (the reader runs on the same build).
struct RawHeader {
  uint32_t version = 1;
  int32_t signal = 0;     // 0 for a report written without a signal
  int32_t code = 0;       // si_code
  int32_t senderPid = 0;  // for a signal sent by a process (si_code <= 0)
  uint64_t faultAddress = 0;
  int64_t timeMs = 0;  // since 1970
  int32_t pid = 0;
  int32_t crashedTid = 0;
  uint32_t senderUid = 0;
  uint32_t registerCount = 0;
  char reportId[40] = {};  // UUID text, NUL-terminated
};

struct RawThreadHead {
  int32_t tid = 0;
  uint32_t flags = 0;  // kRawThreadCrashed, kRawThreadHasContext
  char name[kRawThreadNameSize] = {};
  uint64_t registers[40] = {};
  uint32_t frameCount = 0;  // followed by frameCount u64 return addresses
  uint32_t reserved = 0;
};
inline constexpr uint32_t kRawThreadCrashed = 1;
inline constexpr uint32_t kRawThreadHasContext = 2;
// How the stack was taken: by a tracing helper process, or by the thread itself on the sampling
// signal (neither: the crashed thread's own signal context, or no stack at all).
inline constexpr uint32_t kRawThreadTraced = 4;
inline constexpr uint32_t kRawThreadSampled = 8;

struct RawImageHead {
  uint64_t base = 0;
  uint64_t end = 0;
  uint64_t loadBias = 0;
  uint16_t machine = 0;
  uint8_t buildIdSize = 0;
  uint8_t reserved = 0;
  uint32_t pathSize = 0;  // followed by the path's bytes
  uint8_t buildId[32] = {};
};

// What a reader makes of a file.
struct RawThread {
  int32_t tid = 0;
  bool crashed = false;
  bool hasContext = false;
  std::string name;
  std::vector<uint64_t> registers;
  std::vector<uint64_t> frames;
  bool traced = false;
  bool sampled = false;
};

struct RawImage {
  uint64_t base = 0;
  uint64_t end = 0;
  uint64_t loadBias = 0;
  uint16_t machine = 0;
  std::vector<uint8_t> buildId;
  std::string path;
};

struct RawReport {
  bool hasHeader = false;
  RawHeader header;
  bool complete = false;  // the end marker was reached
  bool delivered = false;  // the collector accepted its record already
  size_t damagedSections = 0;
  // An uncaught exception that ended the process: its type name, reason and throw-site frames.
  bool hasException = false;
  std::string exceptionName;
  std::string exceptionReason;
  std::vector<uint64_t> exceptionFrames;
  std::vector<RawThread> threads;
  std::vector<RawImage> images;
  std::string maps;
  std::string context;
  std::string log;
  std::string stackWalk;
};

uint32_t rawCrc32(const void* data, size_t size) noexcept;

// Parses a raw report. Nothing when the magic or the header section is missing.
std::optional<RawReport> parseRawReport(const uint8_t* data, size_t size);
std::optional<RawReport> readRawReportFile(const std::string& path);

}  // namespace zozod
