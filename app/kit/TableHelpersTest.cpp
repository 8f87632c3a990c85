#include "kit/TableHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"

namespace farview::kit {
namespace {

using Model = std::vector<std::vector<std::string>>;

class Row : public ui::CollectionViewCell {
 public:
  using CollectionViewCell::CollectionViewCell;
  std::string name;
};

class Rows : public ui::CollectionViewDataSource {
 public:
  Model model;
  size_t numberOfSections(ui::CollectionView&) override { return model.size(); }
  size_t numberOfItemsInSection(ui::CollectionView&, size_t section) override {
    return section < model.size() ? model[section].size() : 0;
  }
  std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView& view,
                                                                 const ui::IndexPath& p) override {
    auto cell = std::static_pointer_cast<Row>(view.dequeueReusableCell("row", p));
    bool known = p.section < model.size() && p.item < model[p.section].size();
    cell->name = known ? model[p.section][p.item] : "?";
    return cell;
  }
};

struct Table {
  base::test::TaskEnvironment env;
  std::shared_ptr<ui::TableView> view = std::make_shared<ui::TableView>(gfx::Rect{0, 0, 320, 400});
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();

  explicit Table(Model model) {
    rows->model = std::move(model);
    view->setRowHeight(40);
    view->registerCellClass<Row>("row");
    view->setDataSource(rows);
    view->layoutIfNeeded();
  }
  // Every row's cell as it shows now, by section.
  Model shown() const {
    Model out(view->numberOfSections());
    for (size_t s = 0; s < out.size(); ++s) {
      for (size_t r = 0; r < view->numberOfRowsInSection(s); ++r) {
        auto cell = std::static_pointer_cast<Row>(view->cellForItem({s, r}));
        out[s].push_back(cell ? cell->name : "-");
      }
    }
    return out;
  }
};

constexpr auto kFade = ui::TableViewRowAnimation::kFade;

TEST(TableHelpersTest, RowAndSectionUpdatesInsideBeginEnd) {
  Table t({{"a0", "a1", "a2"}, {"b0"}});
  t.view->selectRow(ui::IndexPath{0, 2}, false, ui::TableViewScrollPosition::kNone);

  updateWithBlock(*t.view, [&](ui::TableView& table) {
    deleteRow(table, 0, 0, kFade);  // row first, then section
    reloadRow(table, 1, 0, kFade);
    updateWithBlock(table, [&](ui::TableView& inner) {
      insertSection(inner, 0, kFade);
      insertRow(inner, 1, 2, kFade);
    });
    EXPECT_EQ(t.shown(), (Model{{"a0", "a1", "a2"}, {"b0"}})) << "nothing before the end";
    t.rows->model = {{"n0"}, {"A1", "a2"}, {"b0", "b1"}};
  });
  EXPECT_EQ(t.shown(), (Model{{"n0"}, {"A1", "a2"}, {"b0", "b1"}}));
  EXPECT_EQ(t.view->indexPathForSelectedRow(), (ui::IndexPath{1, 1}));

  // One at a time, each at once.
  t.rows->model = {{"n0"}, {"b0", "b1"}};
  deleteSection(*t.view, 1, kFade);
  EXPECT_EQ(t.shown(), (Model{{"n0"}, {"b0", "b1"}}));
  EXPECT_FALSE(t.view->indexPathForSelectedRow());

  t.rows->model[0] = {"m0", "m1"};
  reloadSection(*t.view, 0, kFade);
  t.rows->model[1].insert(t.rows->model[1].begin(), "x");
  insertRowAtIndexPath(*t.view, {1, 0}, kFade);
  t.rows->model[1][2] = "B1";
  reloadRowAtIndexPath(*t.view, {1, 2}, kFade);
  t.rows->model[0].pop_back();
  deleteRowAtIndexPath(*t.view, {0, 1}, kFade);
  EXPECT_EQ(t.shown(), (Model{{"m0"}, {"x", "b0", "B1"}}));
}

TEST(TableHelpersTest, ClearsEverySelectedRowAndScrollsToARow) {
  Model model(2);
  for (int i = 0; i < 20; ++i) model[1].push_back("r" + std::to_string(i));
  Table t(model);
  t.view->setAllowsMultipleSelection(true);
  t.view->selectRow(ui::IndexPath{1, 3}, false, ui::TableViewScrollPosition::kNone);
  t.view->selectRow(ui::IndexPath{1, 5}, false, ui::TableViewScrollPosition::kNone);
  clearSelectedRowsAnimated(*t.view, true);
  EXPECT_TRUE(t.view->indexPathsForSelectedRows().empty());
  EXPECT_FALSE(t.view->cellForItem({1, 3})->isSelected());

  scrollToRow(*t.view, 7, 1, ui::TableViewScrollPosition::kTop, false);
  EXPECT_EQ(t.view->contentOffset().y, 280);
}

}  // namespace
}  // namespace farview::kit
