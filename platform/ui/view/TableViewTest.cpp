#include "ui/view/TableView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

class Row : public CollectionViewCell {
 public:
  using CollectionViewCell::CollectionViewCell;
  std::string name;
};

using Model = std::vector<std::vector<std::string>>;

class Rows : public CollectionViewDataSource {
 public:
  Model model;
  size_t numberOfSections(CollectionView&) override { return model.size(); }
  size_t numberOfItemsInSection(CollectionView&, size_t section) override {
    return section < model.size() ? model[section].size() : 0;
  }
  std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view,
                                                             const IndexPath& p) override {
    auto cell = std::static_pointer_cast<Row>(view.dequeueReusableCell("row", p));
    bool known = p.section < model.size() && p.item < model[p.section].size();
    cell->name = known ? model[p.section][p.item] : "?";
    return cell;
  }
};

// 40-point rows in a 320 x 400 table: ten rows show.
struct Table {
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 320, 400});
  std::shared_ptr<TableView> view = std::make_shared<TableView>(gfx::Rect{0, 0, 320, 400});
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();

  explicit Table(Model model) {
    rows->model = std::move(model);
    view->setRowHeight(40);
    view->registerCellClass<Row>("row");
    view->setDataSource(rows);
    window->addSubview(view);
    view->layoutIfNeeded();
  }
  std::shared_ptr<Row> cell(size_t section, size_t row) const {
    return std::static_pointer_cast<Row>(view->cellForItem({section, row}));
  }
  // The names the visible cells show, in order.
  std::vector<std::string> shown() const {
    std::vector<std::string> names;
    for (const auto& c : view->visibleCells()) names.push_back(static_cast<Row&>(*c).name);
    return names;
  }
};

TEST(TableViewTest, RowsSpanTheWidthAndSectionsFollowEachOther) {
  Table t({{"a0", "a1"}, {}, {"c0"}});
  EXPECT_EQ(t.view->layoutAttributesForItem({0, 1})->frame, (gfx::Rect{0, 40, 320, 40}));
  EXPECT_EQ(t.view->layoutAttributesForItem({2, 0})->frame, (gfx::Rect{0, 80, 320, 40}));
  EXPECT_EQ(t.view->contentSize(), (gfx::Size{320, 120}));
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a0", "a1", "c0"}));

  // A new width or height reaches every row.
  t.view->setFrame({0, 0, 200, 400});
  t.view->setRowHeight(30);
  t.view->layoutIfNeeded();
  EXPECT_EQ(t.cell(2, 0)->frame(), (gfx::Rect{0, 60, 200, 30}));
}

TEST(TableViewTest, NestedUpdatesApplyTogetherAtTheOutermostEnd) {
  Table t({{"a0", "a1", "a2"}, {"b0", "b1", "b2", "b3"}, {"c0", "c1"}});
  t.view->selectRow(IndexPath{1, 2}, false, TableViewScrollPosition::kNone);
  auto b3 = t.cell(1, 3);
  auto c0 = t.cell(2, 0);

  t.view->beginUpdates();
  t.view->deleteSections({0}, TableViewRowAnimation::kFade);
  t.view->beginUpdates();
  // Old places for deletions, new ones for insertions.
  t.view->deleteRows({{1, 0}}, TableViewRowAnimation::kAutomatic);
  t.view->insertRows({{0, 0}}, TableViewRowAnimation::kAutomatic);
  t.view->insertSections({1}, TableViewRowAnimation::kNone);
  t.view->endUpdates();
  // The inner end applies nothing.
  EXPECT_EQ(t.view->numberOfSections(), 3u);
  EXPECT_EQ(t.view->numberOfRowsInSection(0), 3u);
  EXPECT_EQ(t.cell(0, 0)->name, "a0");
  EXPECT_TRUE(t.view->isUpdating());
  t.rows->model = {{"x", "b1", "b2", "b3"}, {"n0"}, {"c0", "c1"}};
  t.view->endUpdates();

  EXPECT_FALSE(t.view->isUpdating());
  EXPECT_EQ(t.view->numberOfSections(), 3u);
  EXPECT_EQ(t.view->numberOfRowsInSection(0), 4u);
  EXPECT_EQ(t.view->numberOfRowsInSection(1), 1u);
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"x", "b1", "b2", "b3", "n0", "c0", "c1"}));
  // The selection and the cells follow their rows.
  EXPECT_EQ(t.view->indexPathForSelectedRow(), (IndexPath{0, 2}));
  EXPECT_TRUE(t.cell(0, 2)->isSelected());
  EXPECT_EQ(t.cell(0, 3), b3);
  EXPECT_EQ(b3->frame(), (gfx::Rect{0, 120, 320, 40}));
  EXPECT_EQ(t.cell(2, 0), c0);
  EXPECT_EQ(c0->frame(), (gfx::Rect{0, 200, 320, 40}));

  // An end with no begin is ignored, and the next change applies at once.
  t.view->endUpdates();
  t.rows->model[2].push_back("c2");
  t.view->insertRows({{2, 2}}, TableViewRowAnimation::kBottom);
  EXPECT_EQ(t.cell(2, 2)->name, "c2");
}

TEST(TableViewTest, ReloadsAndMismatchedCounts) {
  Table t({{"a0", "a1"}, {"b0", "b1"}});
  t.view->setAllowsMultipleSelection(true);
  t.view->selectRow(IndexPath{0, 1}, false, TableViewScrollPosition::kNone);
  t.view->selectRow(IndexPath{1, 0}, false, TableViewScrollPosition::kNone);

  // A reloaded row gets a new cell and keeps its selection.
  auto before = t.cell(0, 1);
  t.rows->model[0][1] = "A1";
  t.view->reloadRows({{0, 1}}, TableViewRowAnimation::kFade);
  EXPECT_EQ(t.cell(0, 1)->name, "A1");
  EXPECT_TRUE(t.cell(0, 1)->isSelected());

  // A reloaded section may change its count; its rows start unselected.
  t.rows->model[1] = {"B0", "B1", "B2"};
  t.view->reloadSections({1}, TableViewRowAnimation::kFade);
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a0", "A1", "B0", "B1", "B2"}));
  EXPECT_EQ(t.view->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}}));

  // Counts that do not match the change reload everything.
  t.rows->model[0].push_back("a2");
  t.view->deleteRows({{1, 0}}, TableViewRowAnimation::kFade);
  EXPECT_TRUE(t.view->indexPathsForSelectedRows().empty());
  t.view->layoutIfNeeded();
  EXPECT_EQ(t.shown(), (std::vector<std::string>{"a0", "A1", "a2", "B0", "B1", "B2"}));

  // So do deletions past the end.
  t.view->selectRow(IndexPath{0, 0}, false, TableViewScrollPosition::kNone);
  t.view->deleteSections({5}, TableViewRowAnimation::kFade);
  EXPECT_TRUE(t.view->indexPathsForSelectedRows().empty());
}

TEST(TableViewTest, SelectionAndScrollingToRows) {
  Model model(1);
  for (int i = 0; i < 30; ++i) model[0].push_back("r" + std::to_string(i));
  Table t(model);  // 1200 points of rows, 400 shown

  t.view->selectRow(IndexPath{0, 20}, false, TableViewScrollPosition::kMiddle);
  EXPECT_EQ(t.view->indexPathForSelectedRow(), (IndexPath{0, 20}));
  EXPECT_EQ(t.view->contentOffset().y, 820 - 200);
  EXPECT_TRUE(t.cell(0, 20)->isSelected());

  // Single selection: the next row replaces it; nothing clears it; a row past the end is refused
  // and does not scroll.
  t.view->selectRow(IndexPath{0, 21}, false, TableViewScrollPosition::kNone);
  EXPECT_EQ(t.view->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 21}}));
  t.view->selectRow(std::nullopt, false, TableViewScrollPosition::kNone);
  EXPECT_TRUE(t.view->indexPathsForSelectedRows().empty());
  t.view->selectRow(IndexPath{0, 30}, false, TableViewScrollPosition::kTop);
  EXPECT_TRUE(t.view->indexPathsForSelectedRows().empty());
  EXPECT_EQ(t.view->contentOffset().y, 620);

  struct Case {
    size_t row;
    TableViewScrollPosition position;
    double from, to;
  };
  const Case cases[] = {
      {5, TableViewScrollPosition::kTop, 0, 200},
      {5, TableViewScrollPosition::kBottom, 0, 0},  // clamped: rows 0-9 end at 400
      {15, TableViewScrollPosition::kBottom, 0, 240},
      {29, TableViewScrollPosition::kTop, 0, 800},  // clamped to the last screenful
      // None: a row in sight stays put; others come in at the nearer edge.
      {3, TableViewScrollPosition::kNone, 0, 0},
      {12, TableViewScrollPosition::kNone, 0, 120},
      {2, TableViewScrollPosition::kNone, 600, 80},
  };
  for (const auto& c : cases) {
    t.view->setContentOffset({0, c.from});
    t.view->scrollToRow({0, c.row}, c.position, false);
    EXPECT_EQ(t.view->contentOffset().y, c.to) << c.row;
  }
}

// Random batches against a model of named rows: every moved cell must land where its row went
// (a cell carries the name it was made for), new and reloaded rows get new cells, and the
// selection follows the rows that survive.
TEST(TableViewTest, RandomBatchesKeepCellsAndSelectionWithTheirRows) {
  std::mt19937 random(21);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  int fresh = 0;
  auto newRows = [&](size_t n) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < n; ++i) rows.push_back("n" + std::to_string(fresh++));
    return rows;
  };
  // Final places for `added` new entries among `kept` old ones.
  auto places = [&](size_t kept, size_t added) {
    std::vector<size_t> all(kept + added);
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::shuffle(all.begin(), all.end(), random);
    return std::set<size_t>(all.begin(), all.begin() + added);
  };

  for (int round = 0; round < 200; ++round) {
    Model old;
    for (size_t s = random() % 5; s > 0; --s) old.push_back(newRows(random() % 6));
    Table t(old);
    t.view->setFrame({0, 0, 320, 4000});  // every row in sight
    t.view->setAllowsMultipleSelection(true);
    t.view->layoutIfNeeded();
    std::set<std::string> selected;
    for (size_t s = 0; s < old.size(); ++s) {
      for (size_t r = 0; r < old[s].size(); ++r) {
        if (!chance(30)) continue;
        t.view->selectRow(IndexPath{s, r}, false, TableViewScrollPosition::kNone);
        selected.insert(old[s][r]);
      }
    }

    t.view->beginUpdates();
    // Deletions and reloads at old places.
    Model kept;
    std::vector<bool> reloadedSection;
    for (size_t s = 0; s < old.size(); ++s) {
      if (chance(20)) {
        t.view->deleteSections({s}, TableViewRowAnimation::kFade);
        continue;
      }
      if (chance(15)) {
        t.view->reloadSections({s}, TableViewRowAnimation::kFade);
        kept.push_back(newRows(random() % 4));
        reloadedSection.push_back(true);
        continue;
      }
      std::vector<std::string> rows;
      for (size_t r = 0; r < old[s].size(); ++r) {
        if (chance(25)) {
          t.view->deleteRows({{s, r}}, TableViewRowAnimation::kFade);
        } else if (chance(15)) {
          t.view->reloadRows({{s, r}}, TableViewRowAnimation::kFade);
          // A new name shows that a new cell came; the selection stays.
          rows.push_back("r" + old[s][r]);
          if (selected.erase(old[s][r])) selected.insert(rows.back());
        } else {
          rows.push_back(old[s][r]);
        }
      }
      kept.push_back(rows);
      reloadedSection.push_back(false);
    }
    // Insertions at new places.
    Model now;
    std::set<size_t> newSections = places(kept.size(), random() % 3);
    for (size_t s = 0, next = 0; s < kept.size() + newSections.size(); ++s) {
      if (newSections.count(s)) {
        now.push_back(newRows(random() % 3));
        continue;
      }
      std::vector<std::string> rows = kept[next];
      if (!reloadedSection[next++]) {
        std::set<size_t> at = places(rows.size(), random() % 3);
        std::vector<std::string> merged;
        for (size_t r = 0, from = 0; r < rows.size() + at.size(); ++r) {
          if (at.count(r)) {
            merged.push_back(newRows(1).front());
            t.view->insertRows({{s, r}}, TableViewRowAnimation::kFade);
          } else {
            merged.push_back(rows[from++]);
          }
        }
        rows = merged;
      }
      now.push_back(rows);
    }
    if (!newSections.empty()) t.view->insertSections(newSections, TableViewRowAnimation::kFade);
    t.rows->model = now;
    t.view->endUpdates();

    ASSERT_EQ(t.view->numberOfSections(), now.size()) << round;
    std::set<std::string> stillSelected;
    for (size_t s = 0; s < now.size(); ++s) {
      ASSERT_EQ(t.view->numberOfRowsInSection(s), now[s].size()) << round;
      for (size_t r = 0; r < now[s].size(); ++r) {
        auto cell = t.cell(s, r);
        ASSERT_TRUE(cell) << round;
        EXPECT_EQ(cell->name, now[s][r]) << round << " at " << s << "," << r;
        EXPECT_EQ(cell->isSelected(), selected.count(now[s][r]) > 0) << round << " " << now[s][r];
        if (cell->isSelected()) stillSelected.insert(now[s][r]);
      }
    }
    size_t selectedRows = t.view->indexPathsForSelectedRows().size();
    EXPECT_EQ(selectedRows, stillSelected.size()) << round;
  }
}

}  // namespace
}  // namespace ui
