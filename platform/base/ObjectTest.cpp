#include "base/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

const int kKeyA = 0, kKeyB = 0;

TEST(ObjectTest, StrongAndWeakValues) {
  Object object;
  auto strong = std::make_shared<std::string>("kept");
  auto weak = std::make_shared<std::string>("borrowed");
  object.setAssociatedValue(&kKeyA, strong);
  object.setAssociatedWeakValue(&kKeyB, weak);
  strong.reset();
  EXPECT_EQ(*object.associatedValue<std::string>(&kKeyA), "kept");
  EXPECT_EQ(*object.associatedValue<std::string>(&kKeyB), "borrowed");
  weak.reset();
  EXPECT_EQ(object.associatedValue(&kKeyB), nullptr);  // gone, never a dangling read
  object.setAssociatedValue(&kKeyA, nullptr);
  EXPECT_EQ(object.associatedValue(&kKeyA), nullptr);
}

TEST(ObjectTest, DestroyCallbacksRunInOrderAndSurviveRemovingValues) {
  std::vector<std::string> log;
  {
    Object object;
    object.setAssociatedValue(&kKeyA, std::make_shared<std::string>("value"));
    object.addDestroyCallback([&](const Object& owner) {
      log.push_back("first:" + *owner.associatedValue<std::string>(&kKeyA));
    });
    object.addDestroyCallback([&](const Object&) { log.push_back("second"); });
    object.addDestroyCallback(nullptr);
    object.removeAssociatedValues();
    EXPECT_TRUE(log.empty());  // removing values fires nothing
    object.setAssociatedValue(&kKeyA, std::make_shared<std::string>("again"));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"first:again", "second"}));
}

TEST(ObjectTest, ACopyStartsEmpty) {
  bool ran = false;
  Object original;
  original.setAssociatedValue(&kKeyA, std::make_shared<int>(1));
  {
    original.addDestroyCallback([&](const Object&) { ran = true; });
    Object copy(original);
    EXPECT_EQ(copy.associatedValue(&kKeyA), nullptr);
  }
  EXPECT_FALSE(ran);
}

TEST(ObjectTest, ValuesFromManyThreads) {
  Object object;
  std::vector<std::thread> threads;
  static const char keys[8] = {};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        object.setAssociatedValue(&keys[t], std::make_shared<int>(i));
        EXPECT_EQ(*object.associatedValue<int>(&keys[t]), i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace base
