#include "base/Runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/RunLoop.h"
#include "base/test/TaskEnvironment.h"

namespace base::runtime {

struct Box {
  double x, y, w, h;
};
template <>
struct StructEncoding<Box> {
  static constexpr std::string_view value = "{Box=dddd}";
};

namespace {

class Shape : public Object {
 public:
  bool place(int count, double scale, Box box) {
    seen = {static_cast<double>(count), scale, box.x, box.y, box.w, box.h};
    return count > 0;
  }
  Box bounds() const { return {1, 2, 3, 4}; }
  float half(float v) { return v / 2; }
  char low(char c) { return c; }
  void remember(std::shared_ptr<Object> other) { kept = std::move(other); }
  int original() { return 1; }
  int replacement() { return 2; }
  static int make(int v) { return v * 10; }

  std::vector<double> seen;
  std::shared_ptr<Object> kept;
};

class Circle : public Shape {
 public:
  int replacement2() { return 3; }
};

Class& shapeClass() {
  static Class& c = [] () -> Class& {
    Class& shape = Class::registerClass<Shape>("Shape");
    shape.addInstanceMethod<&Shape::place>("place:scale:box:");
    shape.addInstanceMethod<&Shape::bounds>("bounds");
    shape.addInstanceMethod<&Shape::half>("half:");
    shape.addInstanceMethod<&Shape::low>("low:");
    shape.addInstanceMethod<&Shape::remember>("remember:");
    shape.addInstanceMethod<&Shape::original>("original");
    shape.addInstanceMethod<&Shape::replacement>("replacement");
    shape.addClassMethod<&Shape::make>("make:");
    Class& circle = Class::registerClass<Circle>("Circle", &shape);
    circle.addInstanceMethod<&Circle::replacement2>("replacement2");
    return shape;
  }();
  return c;
}

TEST(RuntimeTest, SendsWithCheckedArgumentsAndBoxesResults) {
  shapeClass();
  Shape shape;
  Result r = performSelectorWithArgs(shape, "place:scale:box:", arguments(3, 0.5, Box{1, 2, 3, 4}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(std::get<bool>(r.value), true);
  EXPECT_EQ(shape.seen, (std::vector<double>{3, 0.5, 1, 2, 3, 4}));
  EXPECT_EQ(shapeClass().instanceMethod("place:scale:box:")->encoding, "B@:id{Box=dddd}");

  Result bounds = performSelectorWithArgs(shape, "bounds", {});
  auto raw = std::get<RawBytes>(bounds.value);
  EXPECT_EQ(raw.encoding, "{Box=dddd}");
  EXPECT_EQ(raw.as<Box>()->w, 3);

  EXPECT_EQ(std::get<float>(performSelectorWithArgs(shape, "half:", arguments(3.0f)).value), 1.5f);
  EXPECT_EQ(std::get<int8_t>(performSelectorWithArgs(shape, "low:", arguments(0x141)).value), 0x41);
  auto other = std::make_shared<Shape>();
  EXPECT_TRUE(performSelectorWithArgs(shape, "remember:", arguments(other)).ok);
  EXPECT_EQ(shape.kept, other);
  EXPECT_EQ(std::get<int32_t>(shapeClass().sendClassMessage("make:", arguments(4)).value), 40);
}

TEST(RuntimeTest, WrongSendsRunNothing) {
  shapeClass();
  Shape shape;
  const std::pair<const char*, std::vector<Argument>> rows[] = {
      {"place:scale:box:", arguments(3, 0.5)},                      // too few
      {"place:scale:box:", arguments(3, 0.5, Box{}, 1)},            // too many
      {"place:scale:box:", arguments(3.0, 0.5, Box{})},             // a double for an int
      {"place:scale:box:", {int64_t{3}, 0.5, RawBytes{"xx", "{Box=dddd}"}}},  // a short struct
      {"missing:", arguments(1)},
  };
  for (const auto& [selector, args] : rows) {
    Result r = performSelectorWithArgs(shape, selector, args);
    EXPECT_FALSE(r.ok) << selector;
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_TRUE(shape.seen.empty());
  Object plain;
  EXPECT_FALSE(performSelectorWithArgs(plain, "bounds", {}).ok);
  EXPECT_EQ(className(shape), "Shape");
  EXPECT_EQ(className(plain), "base::Object");
}

TEST(RuntimeTest, SwizzlingAnInheritedMethodChangesTheSubclassOnly) {
  shapeClass();
  Class& circle = *Class::classOf<Circle>();
  Circle c;
  Shape s;
  ASSERT_TRUE(circle.swizzleInstanceMethod("original", "replacement2"));
  EXPECT_EQ(std::get<int32_t>(performSelectorWithArgs(c, "original", {}).value), 3);
  EXPECT_EQ(std::get<int32_t>(performSelectorWithArgs(c, "replacement2", {}).value), 1);
  EXPECT_EQ(std::get<int32_t>(performSelectorWithArgs(s, "original", {}).value), 1);
  EXPECT_FALSE(circle.swizzleInstanceMethod("original", "nothing"));
  EXPECT_FALSE(shapeClass().swizzleClassMethod("make:", "nothing"));
  ASSERT_TRUE(circle.swizzleInstanceMethod("original", "replacement2"));  // and back
}

TEST(RuntimeTest, LaterOnMainAndInTheBackground) {
  shapeClass();
  test::TaskEnvironment env;
  auto shape = std::make_shared<Shape>();
  Result r = performSelectorWithArgsOnMainThread(shape, "place:scale:box:", false,
                                                 arguments(1, 2.0, Box{}));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value));
  EXPECT_TRUE(shape->seen.empty());  // not yet
  env.runUntilIdle();
  EXPECT_EQ(shape->seen.size(), 6u);

  // Waiting on the main thread itself runs inline.
  EXPECT_EQ(std::get<bool>(performSelectorWithArgsOnMainThread(shape, "place:scale:box:", true,
                                                               arguments(0, 1.0, Box{}))
                               .value),
            false);

  shape->seen.clear();
  performSelectorWithArgsAfterDelay(shape, "place:scale:box:", 2, arguments(5, 1.0, Box{}));
  env.fastForwardBy(1.9);
  EXPECT_TRUE(shape->seen.empty());
  env.fastForwardBy(0.2);
  EXPECT_EQ(shape->seen.front(), 5);

  shape->seen.clear();
  performSelectorWithArgsInBackground(shape, "place:scale:box:", arguments(7, 1.0, Box{}));
  env.runUntilIdle();
  EXPECT_EQ(shape->seen.front(), 7);

  performSelectorAfterDelay(shape, "remember:", 1);
  shape->kept = shape;
  env.fastForwardBy(1);
  EXPECT_EQ(shape->kept, nullptr);
}

TEST(RuntimeTest, WaitingOnAnotherThreadsLoop) {
  shapeClass();
  auto shape = std::make_shared<Shape>();
  std::promise<RunLoop*> started;
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    RunLoop& loop = RunLoop::current();
    started.set_value(&loop);
    while (!stop) loop.runOnce(0.01);
  });
  RunLoop* loop = started.get_future().get();
  Result r = performSelectorWithArgsOnThread(shape, "place:scale:box:", *loop, true,
                                             arguments(9, 1.0, Box{}));
  EXPECT_TRUE(std::get<bool>(r.value));
  EXPECT_EQ(shape->seen.front(), 9);
  stop = true;
  worker.join();
}

}  // namespace
}  // namespace base::runtime
