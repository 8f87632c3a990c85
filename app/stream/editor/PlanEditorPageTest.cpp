#include "stream/editor/PlanEditorPage.h"

#include <gtest/gtest.h>

#include <string>

namespace farview {
namespace {

// What a save names the plan: a built-in renamed becomes a new plan; empty names fall back.
TEST(PlanEditorPageTest, SaveNaming) {
  struct Case {
    const char* what;
    bool sourceReadOnly;
    std::string sourceName;
    std::string editingIdentifier;  // "same": the source's
    std::string requested;
    std::string name;
    bool newIdentifier;
  };
  const Case cases[] = {
      {"built-in under its own name", true, "Joystick", "same", " Joystick ", "Joystick", false},
      {"built-in renamed", true, "Joystick", "same", "我的手柄", "我的手柄", true},
      {"built-in, no name", true, "Joystick", "same", "  ", "Joystick", false},
      {"built-in without a name, no name", true, "", "same", "", "默认手柄", false},
      {"user plan renamed", false, "A", "same", "B", "B", false},
      {"user plan, no name", false, "A", "same", "\n", "自定义方案", false},
      {"no identifier yet", false, "A", "", "A", "A", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualControlLayoutPlan source;
    source.setIdentifier("asset_joystick");
    source.setName(c.sourceName);
    source.setReadOnly(c.sourceReadOnly);
    auto editing = source.copy();
    if (c.editingIdentifier.empty()) editing->setIdentifier("");
    PlanEditorPage::applySaveNaming(source, *editing, c.requested);
    EXPECT_EQ(editing->name(), c.name);
    EXPECT_FALSE(editing->isReadOnly());
    EXPECT_FALSE(editing->identifier().empty());
    EXPECT_EQ(editing->identifier() != "asset_joystick", c.newIdentifier) << editing->identifier();
  }
}

}  // namespace
}  // namespace farview
