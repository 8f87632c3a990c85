// A small complete raw report, as the capture writes one, for tests of what reads raw reports.
#pragma once

#include <signal.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modules/crash/ZZDRawReport.h"

namespace zozod::testing {

inline std::vector<uint8_t> section(RawSection kind, const void* payload, size_t size) {
  std::vector<uint8_t> out(8 + size + 4);
  const uint32_t head[2] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(size)};
  std::memcpy(out.data(), head, 8);
  if (size) std::memcpy(out.data() + 8, payload, size);
  const uint32_t crc = rawCrc32(payload, size);
  std::memcpy(out.data() + 8 + size, &crc, 4);
  return out;
}

// A segfault of thread 42 ("worker") with `framesOfThread` frames; `reportId` names the report;
// `delivered`: marked as its crashed process marks a record the collector accepted.
inline std::vector<uint8_t> sampleFile(int framesOfThread, const char* reportId = "ID-1",
                                       bool delivered = false) {
  std::vector<uint8_t> file(kRawReportMagic, kRawReportMagic + 8);
  file.resize(kRawPreambleSize, 0);
  if (delivered) file[kRawDeliverySlotOffset] = kRawDelivered;
  auto append = [&](const std::vector<uint8_t>& bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  RawHeader header;
  header.signal = SIGSEGV;
  header.code = SEGV_MAPERR;
  header.faultAddress = 0x10;
  header.crashedTid = 42;
  header.registerCount = 21;
  std::strncpy(header.reportId, reportId, sizeof header.reportId - 1);
  append(section(RawSection::Header, &header, sizeof header));
  std::vector<uint8_t> thread(sizeof(RawThreadHead) + framesOfThread * 8);
  RawThreadHead head;
  head.tid = 42;
  head.flags = kRawThreadCrashed | kRawThreadHasContext;
  std::strcpy(head.name, "worker");
  head.registers[16] = 0x401000;
  head.frameCount = framesOfThread;
  std::memcpy(thread.data(), &head, sizeof head);
  for (int i = 0; i < framesOfThread; ++i) {
    const uint64_t frame = 0x401000 + i;
    std::memcpy(thread.data() + sizeof head + i * 8, &frame, 8);
  }
  append(section(RawSection::Thread, thread.data(), thread.size()));
  const std::string context = "app=1";
  append(section(RawSection::Context, context.data(), context.size()));
  append(section(RawSection::End, nullptr, 0));
  return file;
}

}  // namespace zozod::testing
