/*
 * Checks the loader's view of the running test binary against the same binary read from disk.
 * buildIdOfFile() parses the file on its own, by file offsets instead of mapped addresses, so the
 * two build ids come by separate routes. The second test feeds fixed values to the text helpers.
 */
#include "sys/ElfImages.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sys {
namespace {

// The build id as the file on disk says: its PT_NOTE segments, read from the file's bytes.
std::vector<uint8_t> buildIdOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    // Entries are e_phentsize apart, as the header states, and are copied out so that the byte
    // buffer needs no particular alignment.
    std::memcpy(&segment, file.data() + header.e_phoff + i * header.e_phentsize, sizeof segment);
    if (segment.p_type != PT_NOTE) continue;
    size_t offset = segment.p_offset;
    // Uses p_offset and p_filesz, the segment's place in the file, where the code under test uses
    // p_vaddr and p_memsz.
    const size_t end = segment.p_offset + segment.p_filesz;
    while (offset + sizeof(Elf64_Nhdr) <= end) {
      Elf64_Nhdr note;
      std::memcpy(&note, file.data() + offset, sizeof note);
      offset += sizeof note;
      // Name and descriptor are padded separately: sizes 4 and 20 stay as they are, 5 would become
      // 8.
      const size_t name = (note.n_namesz + 3) & ~3u, desc = (note.n_descsz + 3) & ~3u;
      if (note.n_type == NT_GNU_BUILD_ID &&
          std::memcmp(file.data() + offset, "GNU", 4) == 0) {
        return std::vector<uint8_t>(file.data() + offset + name,
                                    file.data() + offset + name + note.n_descsz);
      }
      offset += name + desc;
    }
  }
  return {};
}

TEST(ElfImagesTest, MainProgramComesFirstWithItsFilesBuildId) {
  const auto images = ElfImages::load();
  // The program and at least one shared library, the C library looked for below.
  ASSERT_GE(images.size(), 2u);
  const ElfImage& main = images.front();
  EXPECT_TRUE(main.isMainProgram);
  EXPECT_EQ(main.path, std::filesystem::read_symlink("/proc/self/exe").string());
  const auto onDisk = buildIdOfFile(main.path);
  ASSERT_FALSE(onDisk.empty()) << "the test binary carries a GNU build id";
  EXPECT_EQ(main.buildId, onDisk);
  // The header is mapped where the image says: its magic is readable there.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(main.headerAddress), ELFMAG, SELFMAG), 0);
#if defined(__x86_64__)
  EXPECT_EQ(ElfImages::archName(main.machine), "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(ElfImages::archName(main.machine), "arm64");
#endif
  bool libc = false;
  for (const auto& image : images) {
    EXPECT_FALSE(image.path.empty());
    if (image.path.find("libc.so") != std::string::npos) libc = !image.isMainProgram;
  }
  EXPECT_TRUE(libc);
  // Goes through the cached lookup, which must agree with the fresh list.
  EXPECT_EQ(ElfImages::mainProgram()->buildId, main.buildId);
}

TEST(ElfImagesTest, UuidTextTakesTheFirstSixteenBytes) {
  std::vector<uint8_t> id;
  // Twenty bytes, 0xa0 to 0xb3: the last four, 0xb0 to 0xb3, must not show in the text.
  for (int i = 0; i < 20; ++i) id.push_back(static_cast<uint8_t>(0xa0 + i));
  EXPECT_EQ(ElfImages::uuidText(id, true), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  EXPECT_EQ(ElfImages::uuidText(id, false), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(ElfImages::uuidText({}, true), "");
  // A machine number that matches no case gives the empty string.
  EXPECT_EQ(ElfImages::archName(0xffff), "");
}

}  // namespace
}  // namespace sys
