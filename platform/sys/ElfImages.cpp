/*
 * Walks the dynamic loader's object list and records the path, addresses, machine and GNU build id
 * of what it finds. load() hands a vector through dl_iterate_phdr to collect(), which reads the
 * mapped program headers and notes in place and appends to it. mainProgram() caches the front
 * entry of one such walk. archName() and uuidText() turn the collected values into text, and one
 * atomic pointer links setLoadObserver() to loaded().
 */
#include "sys/ElfImages.h"

#include <atomic>

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace sys {
namespace {

// A note's header is followed by its name and its descriptor, each padded to 4 bytes.
std::vector<uint8_t> findBuildId(const uint8_t* notes, size_t size) {
  size_t offset = 0;
  while (offset + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) header;
    std::memcpy(&header, notes + offset, sizeof header);
    offset += sizeof header;
    // Rounds up to a multiple of 4: a 5-byte name takes (5 + 3) & ~3 = 8 bytes, while a 20-byte
    // descriptor stays at 20.
    const size_t nameSize = (header.n_namesz + 3u) & ~size_t{3};
    const size_t descSize = (header.n_descsz + 3u) & ~size_t{3};
    // A note that claims more than what is left ends the search with an empty result.
    if (offset + nameSize + descSize > size) break;
    const char* name = reinterpret_cast<const char*>(notes + offset);
    // The name size of 4 counts the terminating NUL, which memcmp compares too.
    if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
        std::memcmp(name, "GNU", 4) == 0) {
      const uint8_t* desc = notes + offset + nameSize;
      return std::vector<uint8_t>(desc, desc + header.n_descsz);
    }
    offset += nameSize + descSize;
  }
  return {};
}

std::string mainProgramPath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

int collect(struct dl_phdr_info* info, size_t, void* data) {
  auto& images = *static_cast<std::vector<ElfImage>*>(data);
  ElfImage image;
  // dl_iterate_phdr reports the program first, and the skip below spares it, so an empty vector
  // marks exactly that call.
  image.isMainProgram = images.empty();
  image.loadBias = info->dlpi_addr;
  image.path = info->dlpi_name ? info->dlpi_name : "";
  if (image.isMainProgram && image.path.empty()) image.path = mainProgramPath();
  bool haveHeader = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    // The ELF header sits at file offset 0, so the loadable segment that maps this offset holds
    // it.
    if (segment.p_type == PT_LOAD && segment.p_offset == 0 && !haveHeader) {
      image.headerAddress = info->dlpi_addr + segment.p_vaddr;
      haveHeader = true;
    } else if (segment.p_type == PT_NOTE && image.buildId.empty()) {
      // A program can have several note segments; the search goes on until one yields an id.
      image.buildId = findBuildId(
          reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr), segment.p_memsz);
    }
  }
  if (haveHeader) {
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image.headerAddress);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0) image.machine = header->e_machine;
  }
  // The vDSO has no file; leave it out, as it has nothing to symbolicate against on disk.
  if (!image.isMainProgram && image.path.empty()) return 0;
  images.push_back(std::move(image));
  return 0;
}

std::atomic<ElfImages::LoadObserver> gLoadObserver{nullptr};

}  // namespace

void ElfImages::setLoadObserver(LoadObserver observer) { gLoadObserver.store(observer); }

void ElfImages::loaded() {
  // Loads the pointer once, so an observer cleared by another thread between test and call cannot
  // lead to a null call.
  if (auto observer = gLoadObserver.load()) observer();
}

std::vector<ElfImage> ElfImages::load() {
  std::vector<ElfImage> images;
  dl_iterate_phdr(collect, &images);
  return images;
}

std::optional<ElfImage> ElfImages::mainProgram() {
  // The program never moves: looked up once, so that later calls (a crash report's, while a
  // crashed thread may hold the loader's lock) ask the loader nothing.
  static const std::optional<ElfImage>* program = [] {
    auto images = load();
    // Allocated and not deleted, so the cached value outlives static destruction at exit.
    return new std::optional<ElfImage>(images.empty() || !images.front().isMainProgram
                                           ? std::nullopt
                                           : std::optional(images.front()));
  }();
  return *program;
}

std::string ElfImages::archName(uint16_t machine) {
  switch (machine) {
    case EM_X86_64:
      return "x86_64";
    case EM_AARCH64:
      return "arm64";
    case EM_386:
      return "i386";
    case EM_ARM:
      return "arm";
    case EM_RISCV:
      return "riscv64";
    default:
      return "";
  }
}

std::string ElfImages::uuidText(const std::vector<uint8_t>& buildId, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  // A 20-byte id gives 16 bytes, so 32 digits; an 8-byte id gives 16 digits. Byte 0xa3 becomes
  // "a3", high half first.
  const size_t count = buildId.size() < 16 ? buildId.size() : 16;
  for (size_t i = 0; i < count; ++i) {
    text += digits[buildId[i] >> 4];
    text += digits[buildId[i] & 15];
  }
  return text;
}

}  // namespace sys
