#include "base/AtomicFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/test/ScopedTempContainer.h"

namespace base {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(AtomicFileTest, ReadFileGivesTheBytesOrNothingButNeverThrows) {
  test::ScopedTempContainer container;
  const fs::path dir = container.root();
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  put(dir / "empty", "");
  put(dir / "big", big);  // more than one read, zero bytes inside
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");

  EXPECT_EQ(readFile(dir / "empty"), std::string());
  EXPECT_EQ(readFile(dir / "big"), big);
  // A folder opens but cannot be read: unreadable like a missing file, not an exception.
  for (const char* name : {"missing", "folder", "link-to-folder"}) {
    std::optional<std::string> bytes;
    EXPECT_NO_THROW(bytes = readFile(dir / name)) << name;
    EXPECT_EQ(bytes, std::nullopt) << name;
  }
}

TEST(AtomicFileTest, RemovesOnlyOldTemporaryFilesOfTheGivenTargets) {
  test::ScopedTempContainer container;
  const fs::path dir = container.root();
  ASSERT_TRUE(writeFileAtomically(dir / "store-a", "kept"));
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {"store-a.Ab3xY9", true, true},    // a dead writer's
      {"store-b.000000", true, true},
      {"store-a.Qw12Er", false, false},  // fresh: a live writer's may look the same
      {"store-a", true, false},          // the target itself
      {"store-a.Ab3xY", true, false},    // not the temporary pattern
      {"store-a.Ab3x-9", true, false},
      {"other.Ab3xY9", true, false},     // another owner's prefix
      {"store-.Ab3x", true, false},
  };
  for (const Case& c : cases) {
    if (!fs::exists(dir / c.name)) put(dir / c.name, "x");
    if (c.old) fs::last_write_time(dir / c.name, old);
  }
  fs::create_directory(dir / "store-dir.Zz99zz");  // a folder is never removed
  fs::last_write_time(dir / "store-dir.Zz99zz", old);
  fs::create_directory(dir / "sub");
  put(dir / "sub" / "store-a.Ab3xY9", "x");  // not below the folder
  fs::last_write_time(dir / "sub" / "store-a.Ab3xY9", old);

  EXPECT_EQ(removeLeftoverTemporaryFiles(dir, "store-", 60), 2u);
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << c.name;
  EXPECT_TRUE(fs::exists(dir / "store-dir.Zz99zz"));
  EXPECT_TRUE(fs::exists(dir / "sub" / "store-a.Ab3xY9"));
  EXPECT_EQ(readFile(dir / "store-a"), "kept");
  EXPECT_EQ(removeLeftoverTemporaryFiles(dir / "missing", "store-", 60), 0u);
}

}  // namespace
}  // namespace base
