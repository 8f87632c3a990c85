#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/view/View.h"

namespace ui {
namespace {

// Records the events that reach it; passes them on when told to.
class Catcher : public View {
 public:
  std::vector<std::pair<std::string, base::Value>> caught;
  bool passOn = false;
  void bubbleEventWithName(const std::string& name, const base::Value& userInfo) override {
    caught.emplace_back(name, userInfo);
    if (passOn) View::bubbleEventWithName(name, userInfo);
  }
};

TEST(ResponderBubbleTest, EventsClimbToTheFirstResponderThatTakesThem) {
  auto outer = std::make_shared<Catcher>();
  auto inner = std::make_shared<Catcher>();
  auto plain = std::make_shared<View>();
  auto leaf = std::make_shared<View>();
  outer->addSubview(inner);
  inner->addSubview(plain);
  plain->addSubview(leaf);

  leaf->bubbleEventWithName("closePanel", {{"id", 3}});
  ASSERT_EQ(inner->caught.size(), 1u);
  EXPECT_EQ(inner->caught[0].first, "closePanel");
  EXPECT_EQ(inner->caught[0].second, (base::Value{{"id", 3}}));
  EXPECT_TRUE(outer->caught.empty());

  inner->passOn = true;
  leaf->bubbleEventWithName("again", nullptr);
  ASSERT_EQ(outer->caught.size(), 1u);
  EXPECT_EQ(outer->caught[0].first, "again");
  // Past the end of the chain the event is simply dropped.
  outer->passOn = true;
  leaf->bubbleEventWithName("dropped", nullptr);
  EXPECT_EQ(outer->caught.size(), 2u);
}

}  // namespace
}  // namespace ui
