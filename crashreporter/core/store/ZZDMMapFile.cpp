/*
 * Makes, opens and unmaps file mappings through three free functions, and wraps them in an object
 * that owns one mapping. The creating factory truncates the file and gives a writable object; the
 * opening one maps an existing file read-only and accepts it only if it is long enough and begins
 * with the magic. When either refuses, the half-built object is destroyed, and its destructor
 * unmaps whatever was already mapped.
 */
#include "core/store/ZZDMMapFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace zozod {
namespace {

// With 4096-byte pages, 56 gives 4096 and 4096 gives 8192: an exact multiple still gets an extra
// page. Size 0 gives one page, so mmap is not asked for an empty range.
unsigned long mappedLengthFor(unsigned long size) {
  const unsigned long page = static_cast<unsigned long>(::sysconf(_SC_PAGESIZE));
  return (size / page + 1) * page;
}

}  // namespace

// The descriptor is closed once mapping has been tried, since a mapping stays valid without it. If
// reserving or mapping fails, the file remains on disk, already truncated.
void* create_mmap_file(unsigned long size, const char* path) {
  // The owner's alone, as every file of the user's data.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  const unsigned long length = mappedLengthFor(size);
  void* mapping = nullptr;
  // The file's blocks are reserved before it is mapped: a store into a page of a sparse file
  // that the disk cannot back ends the process with SIGBUS, where a failed reservation is an
  // error we can report.
  const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
  // posix_fallocate returns the error number instead of setting errno, so strerror below is given
  // this result.
  if (reserved == 0) {
    mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) mapping = nullptr;
  } else {
    // Said once: the state file is created again at every state change.
    static std::atomic<bool> said{false};
    // exchange returns the old value, so only one thread ever sees false and prints.
    if (!said.exchange(true)) {
      std::fprintf(stderr,
                   "[ZZDMMapFile] cannot reserve %lu bytes for %s: %s; not mapped (later failures "
                   "are not logged)\n",
                   length, path, std::strerror(reserved));
    }
  }
  ::close(fd);
  if (mapping) std::memset(mapping, 0, length);
  return mapping;
}

// The "rb+" mode needs write permission and does not create a missing file. The length is stored
// before mmap is tried, so it may be set even when null is returned.
void* open_mmap_file(unsigned long* length, const char* path) {
  FILE* file = std::fopen(path, "rb+");
  if (!file) return nullptr;
  void* mapping = nullptr;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0) {
      if (length) *length = static_cast<unsigned long>(size);
      mapping = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
      if (mapping == MAP_FAILED) mapping = nullptr;
    }
  }
  std::fclose(file);
  return mapping;
}

int close_mmap_file(unsigned long size, void* addr) { return ::munmap(addr, size); }

std::unique_ptr<ZZDMMapFile> ZZDMMapFile::createZZDMMapFile(const std::string& path,
                                                            uint64_t size) {
  std::unique_ptr<ZZDMMapFile> file(new ZZDMMapFile(path, size));
  return file->createAndInitInfo() ? std::move(file) : nullptr;
}

std::unique_ptr<ZZDMMapFile> ZZDMMapFile::openZZDMMapFile(const std::string& path, uint64_t size) {
  std::unique_ptr<ZZDMMapFile> file(new ZZDMMapFile(path, size));
  return file->openFileData() ? std::move(file) : nullptr;
}

ZZDMMapFile::~ZZDMMapFile() {
  if (mmapBufferPtr_) close_mmap_file(mappedLength_, mmapBufferPtr_);
}

// The mapped length is recorded before the size check, because a refusal there still leaves a
// mapping for the destructor to release. Size 4, for example, creates and maps a page, then fails
// for lack of room for the 8-byte magic.
bool ZZDMMapFile::createAndInitInfo() {
  mmapBufferPtr_ = create_mmap_file(mmapBufferSize_, filePath_.c_str());
  if (!mmapBufferPtr_) return false;
  mappedLength_ = mappedLengthFor(mmapBufferSize_);
  writable_ = true;
  if (mmapBufferSize_ < 8) return false;
  std::memcpy(mmapBufferPtr_, &kMagic, sizeof kMagic);
  return true;
}

bool ZZDMMapFile::openFileData() {
  unsigned long length = 0;
  mmapBufferPtr_ = open_mmap_file(&length, filePath_.c_str());
  if (!mmapBufferPtr_) return false;
  mappedLength_ = length;
  // Must precede the magic check: it guarantees that the bytes read there lie inside the mapping.
  if (length < mmapBufferSize_) return false;
  return isMagicCorrect();
}

bool ZZDMMapFile::isMagicCorrect() const {
  if (!mmapBufferPtr_ || mmapBufferSize_ < 8) return false;
  uint64_t magic = 0;
  std::memcpy(&magic, mmapBufferPtr_, sizeof magic);
  return magic == kMagic;
}

bool ZZDMMapFile::writeZZDMMapFile(const void* record) {
  // An opened file is mapped without write access, so a store into it would end the process;
  // writable_ turns that into a plain false.
  if (!mmapBufferPtr_ || !writable_ || mmapBufferSize_ != kRecordSize || !record) return false;
  std::memcpy(mmapBufferPtr_, record, kRecordSize);
  // Has to follow the record copy, which covers the same first eight bytes.
  std::memcpy(mmapBufferPtr_, &kMagic, sizeof kMagic);
  return true;
}

bool ZZDMMapFile::readZZDMMapFile(void* record) const {
  if (mmapBufferSize_ != kRecordSize || !isMagicCorrect() || !record) return false;
  std::memcpy(record, mmapBufferPtr_, kRecordSize);
  return true;
}

}  // namespace zozod
