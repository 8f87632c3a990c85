#include "core/log/ZZDSafeMutableArray.h"

#include <gtest/gtest.h>

namespace zozod {
namespace {

std::vector<int> contents(const ZZDSafeMutableArray<int>& array) {
  std::vector<int> out;
  array.forEach([&](int v) { out.push_back(v); });
  return out;
}

TEST(ZZDSafeMutableArrayTest, OutOfRangeOperationsAreIgnoredOrClipped) {
  ZZDSafeMutableArray<int> array;
  array.removeFirstObject();
  array.removeLastObject();
  EXPECT_EQ(array.firstObject(), std::nullopt);
  for (int i = 0; i < 5; ++i) array.addObject(i);
  array.insertObject(9, 100);  // past the end: appended
  array.insertObject(7, 0);
  EXPECT_EQ(contents(array), (std::vector<int>{7, 0, 1, 2, 3, 4, 9}));
  array.removeObjectAtIndex(50);
  array.replaceObjectAtIndex(50, 1);
  EXPECT_EQ(array.objectAtIndex(50), std::nullopt);
  array.removeObjectsInRange(5, 10);  // clipped to the count
  EXPECT_EQ(contents(array), (std::vector<int>{7, 0, 1, 2, 3}));
  array.removeObjectsInRange(5, 1);
  array.removeObjectsInRange(0, 0);
  EXPECT_EQ(array.count(), 5u);
  EXPECT_EQ(array.indexOfObject(2), 3u);
  EXPECT_EQ(array.indexOfObject(42), ZZDSafeMutableArray<int>::kNotFound);
  array.lock();
  array.removeFirstObject();  // the lock is recursive
  array.unlock();
  EXPECT_EQ(array.firstObject(), 0);
  EXPECT_EQ(array.lastObject(), 3);
}

}  // namespace
}  // namespace zozod
