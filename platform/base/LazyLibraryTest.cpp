#include "base/LazyLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// zlib stands in for a library loaded when first used: this program does not link it, and its two
// functions here are only reached through their forwarders.
base::LazyLibrary& zlib() {
  static auto& library = *new base::LazyLibrary("libz.so.1");
  return library;
}

// The same library, asked for a function it does not have.
base::LazyLibrary& zlibWithMissingFunction() {
  static auto& library = *new base::LazyLibrary("libz.so.1");
  return library;
}
base::LazyFunction gMissing(zlibWithMissingFunction(), "farview_no_such_function");

// The same library again, first used by several threads at once.
base::LazyLibrary& zlibForThreads() {
  static auto& library = *new base::LazyLibrary("libz.so.1");
  return library;
}

}  // namespace

FARVIEW_LAZY_FORWARD(zlib(), const char*, zlibVersion, (), ())
FARVIEW_LAZY_FORWARD(zlib(), uLong, adler32, (uLong adler, const Bytef* bytes, uInt length),
                     (adler, bytes, length))
FARVIEW_LAZY_FORWARD(zlibForThreads(), uLong, crc32, (uLong crc, const Bytef* bytes, uInt length),
                     (crc, bytes, length))

namespace base {
namespace {

TEST(LazyLibraryTest, ForwardersCallTheLibraryOpenedOnFirstUse) {
  EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
  const Bytef text[] = "Wikipedia";
  EXPECT_EQ(adler32(1, text, 9), 0x11E60398u);
  EXPECT_TRUE(zlib().load());
  EXPECT_EQ(zlib().error(), "");
  EXPECT_EQ(LazyLibrary::loadAll({&zlib()}), std::nullopt);
}

TEST(LazyLibraryTest, AMissingLibraryIsReportedByNameAndItsForwardersEndTheProcessSayingWhy) {
  {
    // The death test's own process starts here, with nothing loaded yet.
    ScopedMissingLibraryForTesting missing(zlib());
    EXPECT_FALSE(zlib().load());
    const std::string error = zlib().error();
    EXPECT_NE(error.find("missing-libz.so.1"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // Asked again, it stays missing for the same reason, without another look.
    EXPECT_FALSE(zlib().load());
    EXPECT_EQ(LazyLibrary::loadAll({&zlib()}), error);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(zlibVersion(), "missing-libz.so.1 is needed for zlibVersion.*No such file");
  }
  // Back under its own name, it loads.
  EXPECT_TRUE(zlib().load());
  EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
}

TEST(LazyLibraryTest, ALibraryWithoutAForwardedFunctionCountsAsMissing) {
  EXPECT_FALSE(zlibWithMissingFunction().load());
  const std::string error = zlibWithMissingFunction().error();
  EXPECT_NE(error.find("undefined symbol: farview_no_such_function"), std::string::npos) << error;
  EXPECT_NE(error.find("libz.so.1"), std::string::npos) << error;
  // The first library that cannot be had is the one named.
  EXPECT_EQ(LazyLibrary::loadAll({&zlib(), &zlibWithMissingFunction()}), error);
}

TEST(LazyLibraryTest, ThreadsThatCallFirstAtOnceAllReachTheLibrary) {
  const Bytef text[] = "The quick brown fox jumps over the lazy dog";
  std::vector<uLong> sums(8);
  std::vector<std::thread> threads;
  for (uLong& sum : sums) threads.emplace_back([&] { sum = crc32(0, text, 43); });
  for (std::thread& thread : threads) thread.join();
  for (uLong sum : sums) EXPECT_EQ(sum, 0x414FA339u);
}

}  // namespace
}  // namespace base
