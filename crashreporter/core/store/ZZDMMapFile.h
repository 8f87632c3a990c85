// One fixed-size record kept in a memory-mapped file, so the last value written survives the
// process being killed without warning: a write is a memory copy into a shared mapping and the
// kernel's page cache carries it to the file.
//
// Layout: an 8-byte magic over the record's first 8 bytes, the rest of the record, zeros to the
// end of the file, whose length is (size / page + 1) pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zozod {

// The mapping of a new or truncated file, zero-filled; null on failure.
void* create_mmap_file(unsigned long size, const char* path);
// A read-only private mapping of the whole existing file; null on failure (an empty file too).
void* open_mmap_file(unsigned long* length, const char* path);
int close_mmap_file(unsigned long size, void* addr);

class ZZDMMapFile {
 public:
  static constexpr uint64_t kMagic = 0x6420414D5230ABBCull;
  static constexpr uint64_t kRecordSize = 56;

  static std::unique_ptr<ZZDMMapFile> createZZDMMapFile(const std::string& path, uint64_t size);
  static std::unique_ptr<ZZDMMapFile> openZZDMMapFile(const std::string& path, uint64_t size);
  ~ZZDMMapFile();
  ZZDMMapFile(const ZZDMMapFile&) = delete;
  ZZDMMapFile& operator=(const ZZDMMapFile&) = delete;

  bool isMagicCorrect() const;
  // Only for 56-byte records.
  bool writeZZDMMapFile(const void* record);
  bool readZZDMMapFile(void* record) const;

  const std::string& filePath() const { return filePath_; }
  uint64_t mmapBufferSize() const { return mmapBufferSize_; }

 private:
  ZZDMMapFile(std::string path, uint64_t size) : filePath_(std::move(path)), mmapBufferSize_(size) {}
  bool createAndInitInfo();
  bool openFileData();

  void* mmapBufferPtr_ = nullptr;
  // What was mapped, which for an opened file is the whole file, not the record size.
  uint64_t mappedLength_ = 0;
  bool writable_ = false;
  std::string filePath_;
  uint64_t mmapBufferSize_;
};

}  // namespace zozod
