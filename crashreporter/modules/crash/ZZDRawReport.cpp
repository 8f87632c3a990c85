/*
 * Reads a raw crash report back from bytes into a RawReport. readRawReportFile loads the file and
 * hands it to parseRawReport, which checks the magic, walks the sections in file order, compares
 * each CRC and lets a parser for the section's kind fill the report. Those parsers finish their
 * size checks before they touch the output, so a rejected section changes nothing but
 * damagedSections. The header has to precede the threads, because its registerCount decides how
 * many registers a thread keeps.
 */
#include "modules/crash/ZZDRawReport.h"

#include <zlib.h>

#include <cstring>
#include <iterator>

#include "base/AtomicFile.h"

namespace zozod {
namespace {

// Copies with memcpy because sections have any length, so a value may sit at an unaligned address.
// On a short buffer neither the cursor nor out changes.
template <typename T>
bool take(const uint8_t*& cursor, const uint8_t* end, T& out) {
  if (static_cast<size_t>(end - cursor) < sizeof(T)) return false;
  std::memcpy(&out, cursor, sizeof(T));
  cursor += sizeof(T);
  return true;
}

// A name that fills its whole array has no terminator, so the scan stops at the capacity.
std::string boundedText(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

bool parseThread(const uint8_t* data, size_t size, uint32_t registerCount, RawThread& out) {
  const uint8_t* cursor = data;
  const uint8_t* end = data + size;
  RawThreadHead head;
  if (!take(cursor, end, head)) return false;
  // Bounding the count first keeps the multiplication and the resize below small: at most 1000
  // frames, 8000 bytes.
  if (head.frameCount > kRawMaxFrames) return false;
  // The frames must fill the rest of the payload exactly: with a 400-byte head, 3 frames make a
  // payload of 424 bytes.
  if (static_cast<size_t>(end - cursor) != head.frameCount * sizeof(uint64_t)) return false;
  out.tid = head.tid;
  out.crashed = head.flags & kRawThreadCrashed;
  out.hasContext = head.flags & kRawThreadHasContext;
  out.traced = head.flags & kRawThreadTraced;
  out.sampled = head.flags & kRawThreadSampled;
  out.name = boundedText(head.name, sizeof head.name);
  if (out.hasContext) {
    // head.registers holds 40 values, so a larger count would read past it. The count is 0 if no
    // header was read yet.
    const size_t count = registerCount < 40 ? registerCount : 40;
    out.registers.assign(head.registers, head.registers + count);
  }
  out.frames.resize(head.frameCount);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (head.frameCount) std::memcpy(out.frames.data(), cursor, head.frameCount * sizeof(uint64_t));
  return true;
}

bool parseImage(const uint8_t* data, size_t size, RawImage& out) {
  const uint8_t* cursor = data;
  const uint8_t* end = data + size;
  RawImageHead head;
  if (!take(cursor, end, head)) return false;
  // buildIdSize is a byte and can say up to 255, while the array holds 32.
  if (head.buildIdSize > sizeof head.buildId) return false;
  if (static_cast<size_t>(end - cursor) != head.pathSize) return false;
  out.base = head.base;
  out.end = head.end;
  out.loadBias = head.loadBias;
  out.machine = head.machine;
  out.buildId.assign(head.buildId, head.buildId + head.buildIdSize);
  out.path.assign(reinterpret_cast<const char*>(cursor), head.pathSize);
  return true;
}

// name\0reason\0 then a u32 count and the addresses.
bool parseException(const uint8_t* data, size_t size, RawReport& out) {
  const char* text = reinterpret_cast<const char*>(data);
  const size_t nameLength = strnlen(text, size);
  // No terminator inside the payload. An empty payload ends here too, as 0 equals its size.
  if (nameLength == size) return false;
  const size_t reasonStart = nameLength + 1;
  const size_t reasonLength = strnlen(text + reasonStart, size - reasonStart);
  if (reasonStart + reasonLength == size) return false;
  const uint8_t* cursor = data + reasonStart + reasonLength + 1;
  const uint8_t* end = data + size;
  uint32_t count = 0;
  // For "E\0r\0", one frame and a size of 16, the count is read at offset 4 and the 8 bytes left
  // match 1 * 8.
  if (!take(cursor, end, count) || count > kRawMaxFrames) return false;
  if (static_cast<size_t>(end - cursor) != count * sizeof(uint64_t)) return false;
  out.exceptionName.assign(text, nameLength);
  out.exceptionReason.assign(text + reasonStart, reasonLength);
  out.exceptionFrames.resize(count);
  if (count) std::memcpy(out.exceptionFrames.data(), cursor, count * sizeof(uint64_t));
  out.hasException = true;
  return true;
}

}  // namespace

// zlib takes the length as uInt, so size has to fit in one; the section lengths passed below are
// u32 fields.
uint32_t rawCrc32(const void* data, size_t size) noexcept {
  return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

std::optional<RawReport> parseRawReport(const uint8_t* data, size_t size) {
  if (size < sizeof kRawReportMagic) return std::nullopt;
  const bool current = std::memcmp(data, kRawReportMagic, sizeof kRawReportMagic) == 0;
  if (!current && std::memcmp(data, kRawReportMagicV1, sizeof kRawReportMagicV1) != 0)
    return std::nullopt;
  // A current file carries the 8-byte slot after the magic, so its sections start at 16; in a
  // first-version file they start at 8.
  if (current && size < kRawPreambleSize) return std::nullopt;
  RawReport report;
  report.delivered = current && data[kRawDeliverySlotOffset] == kRawDelivered;
  const uint8_t* cursor = data + (current ? kRawPreambleSize : sizeof kRawReportMagicV1);
  const uint8_t* end = data + size;
  while (cursor < end) {
    uint32_t kind = 0;
    uint32_t length = 0;
    // Too few bytes for a section head also end the walk; what was read so far is kept, with
    // complete still false unless an end marker was seen.
    if (!take(cursor, end, kind) || !take(cursor, end, length)) break;
    // A length running past the end is a torn tail: it and whatever follows are gone.
    if (static_cast<size_t>(end - cursor) < size_t{length} + 4) break;
    const uint8_t* payload = cursor;
    // The cursor moves past payload and CRC before either is judged, so the walk can go on at the
    // next section after a damaged one.
    cursor += length;
    uint32_t crc = 0;
    take(cursor, end, crc);
    if (rawCrc32(payload, length) != crc) {
      ++report.damagedSections;
      continue;
    }
    bool ok = true;
    switch (static_cast<RawSection>(kind)) {
      case RawSection::Header:
        // A second header counts as damaged and the first stays, since threads may already have
        // been read with its registerCount.
        if (length != sizeof(RawHeader) || report.hasHeader) {
          ok = false;
          break;
        }
        std::memcpy(&report.header, payload, sizeof(RawHeader));
        // reportId is read as a C string, so its last byte is forced to NUL whatever the file
        // held.
        report.header.reportId[sizeof report.header.reportId - 1] = '\0';
        if (report.header.registerCount > 40) report.header.registerCount = 40;
        report.hasHeader = true;
        break;
      case RawSection::Exception:
        ok = !report.hasException && parseException(payload, length, report);
        break;
      case RawSection::Thread: {
        RawThread thread;
        ok = parseThread(payload, length, report.header.registerCount, thread);
        if (ok) report.threads.push_back(std::move(thread));
        break;
      }
      case RawSection::Image: {
        RawImage image;
        ok = parseImage(payload, length, image);
        if (ok) report.images.push_back(std::move(image));
        break;
      }
      case RawSection::Maps:
        // Map sections add up in file order, whereas a repeated context, log or stack walk
        // replaces the earlier one.
        report.maps.append(reinterpret_cast<const char*>(payload), length);
        break;
      case RawSection::Context:
        report.context.assign(reinterpret_cast<const char*>(payload), length);
        break;
      case RawSection::Log:
        report.log.assign(reinterpret_cast<const char*>(payload), length);
        break;
      case RawSection::StackWalk:
        report.stackWalk.assign(reinterpret_cast<const char*>(payload), length);
        break;
      case RawSection::End:
        // The walk does not stop at the marker; sections after it are still read.
        report.complete = true;
        break;
      default:
        break;  // a kind from a later version: skipped whole
    }
    if (!ok) ++report.damagedSections;
  }
  if (!report.hasHeader) return std::nullopt;
  return report;
}

std::optional<RawReport> readRawReportFile(const std::string& path) {
  // A raw report is small; a file far beyond any report's size, or anything but a regular file,
  // is not one.
  const std::optional<std::string> bytes = base::readDataFile(path, 64 * 1024 * 1024).bytes;
  if (!bytes || bytes->empty()) return std::nullopt;
  return parseRawReport(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

}  // namespace zozod
