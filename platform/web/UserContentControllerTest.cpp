#include "web/UserContentController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace web {
namespace {

class CountingHandler : public ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(UserContentController&, const ScriptMessage&) override { ++count; }
  int count = 0;
};

TEST(UserContentControllerTest, NamesAreTakenOnceByALiveHandler) {
  UserContentController controller;
  std::vector<std::string> changes;
  auto token = controller.observeHandlerNames(
      [&](const std::string& name, bool added) { changes.push_back((added ? "+" : "-") + name); });
  auto first = std::make_shared<CountingHandler>();
  auto second = std::make_shared<CountingHandler>();

  EXPECT_TRUE(controller.addScriptMessageHandler(first, "dlc"));
  EXPECT_FALSE(controller.addScriptMessageHandler(second, "dlc")) << "the name is taken";
  EXPECT_FALSE(controller.addScriptMessageHandler(second, "")) << "no empty names";
  EXPECT_FALSE(controller.addScriptMessageHandler(nullptr, "other"));
  EXPECT_TRUE(controller.addScriptMessageHandler(second, "alpha"));

  controller.didReceiveScriptMessage({"dlc", "x"});
  controller.didReceiveScriptMessage({"unknown", "x"});
  EXPECT_EQ(first->count, 1);
  EXPECT_EQ(second->count, 0);

  // A name whose handler is gone can be taken again; the page keeps the name throughout.
  first.reset();
  auto third = std::make_shared<CountingHandler>();
  EXPECT_TRUE(controller.addScriptMessageHandler(third, "dlc"));
  controller.didReceiveScriptMessage({"dlc", "x"});
  EXPECT_EQ(third->count, 1);

  EXPECT_EQ(controller.scriptMessageHandlerNames(), (std::vector<std::string>{"alpha", "dlc"}));
  controller.removeScriptMessageHandler("nothing");
  controller.removeAllScriptMessageHandlers();
  EXPECT_TRUE(controller.scriptMessageHandlerNames().empty());
  EXPECT_EQ(changes, (std::vector<std::string>{"+dlc", "+alpha", "-alpha", "-dlc"}));
}

TEST(UserContentControllerTest, ObserverRemovedDuringANotificationIsNotCalledAgain) {
  UserContentController controller;
  int firstCalls = 0, secondCalls = 0;
  base::ObserverToken second;
  auto first = controller.observeHandlerNames([&](const std::string&, bool) {
    ++firstCalls;
    second.reset();
  });
  second = controller.observeHandlerNames([&](const std::string&, bool) { ++secondCalls; });

  auto handler = std::make_shared<CountingHandler>();
  controller.addScriptMessageHandler(handler, "a");
  controller.addScriptMessageHandler(handler, "b");
  EXPECT_EQ(firstCalls, 2);
  EXPECT_EQ(secondCalls, 0);
}

}  // namespace
}  // namespace web
