/*
 * Tests the collection view together with its flow layout: where items are placed, how cells are
 * reused while scrolling, and how selection follows taps, calls from code and changes to the
 * items. One object serves as both data source and delegate, and tests steer it by writing its
 * fields and then read back what it logged. The layout cases build their own views from a table;
 * the other tests share a fixture of three-column rows that is already laid out when its
 * constructor returns.
 */
#include "ui/view/CollectionView.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/CollectionViewFlowLayout.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

// Remembers the item it was last configured for and how often it was recycled, so a test can tell
// a reused cell from a new one and check that it was set up again.
class Cell : public CollectionViewCell {
 public:
  using CollectionViewCell::CollectionViewCell;
  IndexPath shows;
  int reuses = 0;
  void prepareForReuse() override { ++reuses; }
};

// Being a CollectionViewDelegateFlowLayout, it is asked by the layout for sizes; it overrides
// neither insets nor spacings, so those come from the layout. Tests change counts first and tell
// the view afterwards.
class Source : public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
 public:
  std::vector<size_t> counts{1};
  std::function<std::optional<gfx::Size>(const IndexPath&)> size;
  std::vector<std::string> log;
  bool allowSelect = true;
  int displayed = 0;
  int ended = 0;

  size_t numberOfSections(CollectionView&) override { return counts.size(); }
  size_t numberOfItemsInSection(CollectionView&, size_t section) override {
    return counts[section];
  }
  std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view,
                                                             const IndexPath& p) override {
    // The cast holds because the fixture and the table test both register Cell under this
    // identifier.
    auto cell = std::static_pointer_cast<Cell>(view.dequeueReusableCell("cell", p));
    cell->shows = p;
    return cell;
  }
  std::optional<gfx::Size> sizeForItemAtIndexPath(CollectionView&, const IndexPath& p) override {
    // An unset function must not be called; the empty answer makes the layout use its own item
    // size.
    return size ? size(p) : std::nullopt;
  }
  bool shouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) override {
    return allowSelect;
  }
  void didSelectItemAtIndexPath(CollectionView&, const IndexPath& p) override {
    // Logs the item number without its section, which is enough as the tests that read the log
    // have one section.
    log.push_back("select " + std::to_string(p.item));
  }
  void didDeselectItemAtIndexPath(CollectionView&, const IndexPath& p) override {
    log.push_back("deselect " + std::to_string(p.item));
  }
  void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) override {
    ++displayed;
  }
  void didEndDisplayingCell(CollectionView&, CollectionViewCell&, const IndexPath&) override {
    ++ended;
  }
};

// Dereferences the attributes unchecked, so the view must have been laid out for its current
// items.
std::vector<gfx::Rect> framesOf(CollectionView& view, size_t section) {
  std::vector<gfx::Rect> frames;
  for (size_t item = 0; item < view.numberOfItemsInSection(section); ++item) {
    frames.push_back(view.layoutAttributesForItem({section, item})->frame);
  }
  return frames;
}

// The task environment is declared first, so it exists before the window and views and outlives
// them. The cell factory captures this, so a Grid must stay where it was built.
struct Grid {
  base::test::TaskEnvironment env;
  // The view fills the window from its origin, so a touch point equals a content point while the
  // offset is zero.
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 340, 200});
  std::shared_ptr<CollectionViewFlowLayout> layout = std::make_shared<CollectionViewFlowLayout>();
  std::shared_ptr<CollectionView> view;
  std::shared_ptr<Source> source = std::make_shared<Source>();
  // Counts cells built by the factory; a recycled cell does not raise it.
  int made = 0;

  // Rows of three 100x50 items, 10 apart, starting 5 from the top: row r spans y 5 + 60r to
  // 55 + 60r; 200 points show four rows.
  explicit Grid(size_t items = 100) {
    layout->setItemSize({100, 50});
    layout->setSectionInset({5, 10, 5, 10});
    view = std::make_shared<CollectionView>(gfx::Rect{0, 0, 340, 200}, layout);
    view->registerCellClass("cell", [this](const gfx::Rect& frame) {
      ++made;
      return std::make_shared<Cell>(frame);
    });
    source->counts = {items};
    view->setDataSource(source);
    view->setDelegate(source);
    window->addSubview(view);
    view->layoutIfNeeded();
  }
  std::vector<size_t> visibleItems() const {
    std::vector<size_t> items;
    for (const auto& p : view->indexPathsForVisibleItems()) items.push_back(p.item);
    return items;
  }
};

// Half-open: range(0, 12) is items 0 to 11.
std::vector<size_t> range(size_t from, size_t to) {
  std::vector<size_t> items;
  for (size_t i = from; i < to; ++i) items.push_back(i);
  return items;
}

TEST(CollectionViewLayoutTest, FlowLayoutPlacesItemsInJustifiedLines) {
  struct Case {
    std::string name;
    CollectionViewScrollDirection direction;
    gfx::Size bounds;
    gfx::EdgeInsets inset;
    double lineSpacing, interitem;
    std::vector<size_t> counts;
    std::function<std::optional<gfx::Size>(const IndexPath&)> size;  // default 100x50
    std::vector<std::vector<gfx::Rect>> frames;
    gfx::Size contentSize;
    bool alignsLastLine = false;
  };
  // Two cards and the 16 between them make exactly 820, the full width, so they still share a row.
  // The third, alone, starts at (820 - 402) / 2 = 209, or at 0 when kept in columns.
  auto twoCards = [](const IndexPath&) { return gfx::Size{402, 96}; };
  const std::vector<Case> cases = {
      {"rows of three; a last lone item is centred",
       CollectionViewScrollDirection::kVertical,
       {340, 200},
       {5, 10, 5, 10},
       10,
       10,
       {7},
       nullptr,
       {{{10, 5, 100, 50},
         {120, 5, 100, 50},
         {230, 5, 100, 50},
         {10, 65, 100, 50},
         {120, 65, 100, 50},
         {230, 65, 100, 50},
         {120, 125, 100, 50}}},
       {340, 180}},
      {"two items share a row spread to its ends",
       CollectionViewScrollDirection::kVertical,
       {340, 200},
       {},
       10,
       10,
       {2},
       nullptr,
       {{{0, 0, 100, 50}, {240, 0, 100, 50}}},
       {340, 50}},
      {"items of a row are centred on its tallest; sections follow each other",
       CollectionViewScrollDirection::kVertical,
       {340, 200},
       {5, 0, 5, 0},
       10,
       10,
       {2, 1},
       [](const IndexPath& p) {
         // The 30-point item sits 10 lower in its 50-point row, at 5 + 10 = 15. The first section
         // ends at 5 + 50 + 5 = 60, so the second section's item starts at 65.
         return p.section == 0 && p.item == 0 ? gfx::Size{100, 30} : gfx::Size{100, 50};
       },
       {{{0, 15, 100, 30}, {240, 5, 100, 50}}, {{120, 65, 100, 50}}},
       {340, 120}},
      {"two 402-point cards per row at 820",
       CollectionViewScrollDirection::kVertical,
       {820, 400},
       {},
       18,
       16,
       {3},
       twoCards,
       {{{0, 0, 402, 96}, {418, 0, 402, 96}, {209, 114, 402, 96}}},
       {820, 210}},
      {"horizontal scrolling fills columns",
       CollectionViewScrollDirection::kHorizontal,
       {300, 200},
       {},
       10,
       10,
       {5},
       [](const IndexPath&) {
         // Two 80-point items and a gap of 10 need 170 of the 200; a third would need 260. The
         // spare 40 goes between them, putting the second at 120, and the lone fifth is centred at
         // 60. Three columns 10 apart give a width of 170.
         return gfx::Size{50, 80};
       },
       {{{0, 0, 50, 80}, {0, 120, 50, 80}, {60, 0, 50, 80}, {60, 120, 50, 80}, {120, 60, 50, 80}}},
       {170, 200}},
      {"an empty section still takes its insets",
       CollectionViewScrollDirection::kVertical,
       {340, 200},
       {5, 0, 5, 0},
       10,
       10,
       {0, 1},
       nullptr,
       {{}, {{120, 15, 100, 50}}},
       {340, 70}},
      // Kept in columns: a short last line starts where the line above does.
      {"in columns: a last lone item takes the first column",
       CollectionViewScrollDirection::kVertical,
       {340, 200},
       {5, 10, 5, 10},
       10,
       10,
       {7},
       nullptr,
       {{{10, 5, 100, 50},
         {120, 5, 100, 50},
         {230, 5, 100, 50},
         {10, 65, 100, 50},
         {120, 65, 100, 50},
         {230, 65, 100, 50},
         {10, 125, 100, 50}}},
       {340, 180},
       true},
      {"in columns: two under three take the first two",
       CollectionViewScrollDirection::kVertical,
       {340, 200},
       {},
       10,
       10,
       {5},
       nullptr,
       {{{0, 0, 100, 50}, {120, 0, 100, 50}, {240, 0, 100, 50}, {0, 60, 100, 50},
         {120, 60, 100, 50}}},
       {340, 110},
       true},
      {"in columns: the third card under the first",
       CollectionViewScrollDirection::kVertical,
       {820, 400},
       {},
       18,
       16,
       {3},
       twoCards,
       {{{0, 0, 402, 96}, {418, 0, 402, 96}, {0, 114, 402, 96}}},
       {820, 210},
       true},
      {"in columns: a single line has no columns to follow",
       CollectionViewScrollDirection::kVertical,
       {340, 200},
       {},
       10,
       10,
       {1},
       nullptr,
       {{{120, 0, 100, 50}}},
       {340, 50},
       true},
      {"in columns: a last item too wide for its column keeps the spread",
       CollectionViewScrollDirection::kVertical,
       {340, 200},
       {},
       10,
       10,
       {5},
       [](const IndexPath& p) {
         // Placed at 0, the 200-wide item would run past the next column's start at 120, so the
         // whole line keeps its spread: the spare 40 puts the last item at 240.
         return p.item == 3 ? gfx::Size{200, 50} : gfx::Size{100, 50};
       },
       {{{0, 0, 100, 50}, {120, 0, 100, 50}, {240, 0, 100, 50}, {0, 60, 200, 50},
         {240, 60, 100, 50}}},
       {340, 110},
       true},
      {"in columns, scrolling sideways: a lone last item at the top of its column",
       CollectionViewScrollDirection::kHorizontal,
       {300, 200},
       {},
       10,
       10,
       {5},
       [](const IndexPath&) {
         // The same columns as in the centred case above; the fifth item moves from y 60 to 0.
         return gfx::Size{50, 80};
       },
       {{{0, 0, 50, 80}, {0, 120, 50, 80}, {60, 0, 50, 80}, {60, 120, 50, 80}, {120, 0, 50, 80}}},
       {170, 200},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setItemSize({100, 50});
    layout->setScrollDirection(c.direction);
    layout->setSectionInset(c.inset);
    layout->setMinimumLineSpacing(c.lineSpacing);
    layout->setMinimumInteritemSpacing(c.interitem);
    layout->setAlignsLastLineWithColumns(c.alignsLastLine);
    auto view = std::make_shared<CollectionView>(gfx::Rect{{0, 0}, c.bounds}, layout);
    auto source = std::make_shared<Source>();
    source->counts = c.counts;
    source->size = c.size;
    view->registerCellClass<Cell>("cell");
    view->setDataSource(source);
    view->setDelegate(source);
    view->layoutIfNeeded();
    // Prints the section on failure; the trace above names the case.
    for (size_t s = 0; s < c.frames.size(); ++s) EXPECT_EQ(framesOf(*view, s), c.frames[s]) << s;
    EXPECT_EQ(view->contentSize(), c.contentSize);
  }
}

TEST(CollectionViewTest, CellsScrolledOffScreenAreReused) {
  Grid g;
  EXPECT_EQ(g.visibleItems(), range(0, 12));
  EXPECT_EQ(g.made, 12);
  // 100 items make 34 rows: 34 x 50, plus 33 gaps of 10, plus 5 at either end, is 2040.
  EXPECT_EQ(g.view->contentSize(), (gfx::Size{340, 2040}));
  std::set<CollectionViewCell*> first;
  // Kept as bare addresses, used to recognise the same objects later.
  for (const auto& cell : g.view->visibleCells()) first.insert(cell.get());

  // Rows 10 to 13 show at offset 600: the same twelve cells, each prepared for its new item.
  g.view->setContentOffset({0, 600});
  EXPECT_EQ(g.visibleItems(), range(30, 42));
  EXPECT_EQ(g.made, 12);
  for (const auto& p : g.view->indexPathsForVisibleItems()) {
    auto cell = std::static_pointer_cast<Cell>(g.view->cellForItem(p));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(first.count(cell.get()));
    EXPECT_EQ(cell->shows, p);
    EXPECT_EQ(cell->reuses, 1);
    EXPECT_EQ(cell->frame(), g.view->layoutAttributesForItem(p)->frame);
    EXPECT_EQ(cell->superview(), g.view);
  }
  EXPECT_EQ(g.view->cellForItem({0, 0}), nullptr);
  // Twelve at the first layout and twelve after the scroll; the first twelve also ended their
  // display.
  EXPECT_EQ(g.source->displayed, 24);
  EXPECT_EQ(g.source->ended, 12);

  // A small scroll keeps the cells that stay in sight where they are.
  auto kept = g.view->cellForItem({0, 33});
  g.view->setContentOffset({0, 620});
  EXPECT_EQ(g.view->cellForItem({0, 33}), kept);
  // Row 10 ends at 655 and row 14 starts at 845, so the span from 620 to 820 still shows rows 10
  // to 13.
  EXPECT_EQ(g.visibleItems(), range(30, 42));

  EXPECT_THROW(g.view->dequeueReusableCell("unknown", {0, 0}), std::invalid_argument);
}

TEST(CollectionViewTest, ScrollToItemPlacesItWithinTheContent) {
  Grid g;
  struct Case {
    size_t item;
    unsigned position;
    double y;
  };
  // Item 30 is in row 10, from 605 to 655. Centred, its middle at 630 less half the height gives
  // 530; at the bottom, 655 - 200 gives 455. Item 99 would want 1985, but 2040 - 200 caps it at
  // 1840, and item 0 would want -145, which is held at 0.
  for (const Case& c : std::vector<Case>{
           {30, kCollectionViewScrollPositionTop, 605},
           {30, kCollectionViewScrollPositionCenteredVertically, 530},
           {30, kCollectionViewScrollPositionBottom, 455},
           {99, kCollectionViewScrollPositionTop, 1840},  // the content ends first
           {0, kCollectionViewScrollPositionBottom, 0},
       }) {
    g.view->scrollToItem({0, c.item}, c.position, false);
    EXPECT_EQ(g.view->contentOffset(), (gfx::Point{0, c.y})) << c.item << " " << c.position;
    auto items = g.visibleItems();
    EXPECT_TRUE(std::count(items.begin(), items.end(), c.item)) << c.item;
  }
}

TEST(CollectionViewTest, TapsSelectAsTheDelegateAllows) {
  Grid g;
  testing::EventDriver driver(g.window);
  // Ties the driver's gestures to the environment's mock clock, so timed work runs as they
  // advance.
  driver.setTimeAdvancer([&](double s) { g.env.fastForwardBy(s); });
  auto cellAt = [&](size_t item) { return g.view->cellForItem({0, item}); };

  // Pressed, the item's cell is highlighted; lifted, it is selected.
  auto finger = driver.touchDown({60, 30});
  EXPECT_TRUE(cellAt(0)->isHighlighted());
  driver.touchUp(finger);
  EXPECT_FALSE(cellAt(0)->isHighlighted());
  EXPECT_TRUE(cellAt(0)->isSelected());
  driver.tap({170, 30});
  EXPECT_FALSE(cellAt(0)->isSelected());
  EXPECT_EQ(g.view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(g.source->log, (std::vector<std::string>{"select 0", "deselect 0", "select 1"}));

  // A drag scrolls instead of selecting; a tap between items selects nothing.
  g.source->log.clear();
  driver.drag({60, 150}, {60, 40}, 10, 0.2);
  // Lets any motion left after the drag run out before the next tap.
  g.env.fastForwardBy(5);
  EXPECT_GT(g.view->contentOffset().y, 100);
  // x 115 lies between the first column's end at 110 and the second's start at 120, so the tap
  // misses at whatever offset the drag ended.
  driver.tap({115, 30});
  EXPECT_TRUE(g.source->log.empty());

  g.view->setContentOffset({0, 0});
  g.source->allowSelect = false;
  driver.tap({280, 30});
  // A refused tap also leaves the earlier selection in place.
  EXPECT_EQ(g.view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}}));

  // Multiple selection toggles.
  g.source->allowSelect = true;
  g.view->setAllowsMultipleSelection(true);
  driver.tap({280, 30});
  // Item 1 was still selected, so this tap removes it while item 2 stays.
  driver.tap({170, 30});
  EXPECT_EQ(g.view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 2}}));
  EXPECT_EQ(g.source->log, (std::vector<std::string>{"select 2", "deselect 1"}));
}

TEST(CollectionViewTest, SelectionFromCodeFollowsItemsAndReusedCells) {
  Grid g;
  g.view->selectItem({0, 4}, false);
  g.view->selectItem({0, 5}, false);
  EXPECT_EQ(g.view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 5}}));
  // Selecting from code does not report to the delegate, unlike a tap; the second call also
  // replaced the first selection.
  EXPECT_TRUE(g.source->log.empty());
  EXPECT_TRUE(g.view->cellForItem({0, 5})->isSelected());

  // Scrolled away and back, whichever cell shows the item shows it selected, and only it.
  g.view->selectItem({0, 40}, false, kCollectionViewScrollPositionTop);
  // Item 40 is in row 13, which starts at 5 + 60 x 13 = 785.
  EXPECT_EQ(g.view->contentOffset().y, 785);
  for (const auto& p : g.view->indexPathsForVisibleItems()) {
    EXPECT_EQ(g.view->cellForItem(p)->isSelected(), p.item == 40) << p.item;
  }
  g.view->setContentOffset({0, 0});
  for (const auto& cell : g.view->visibleCells()) EXPECT_FALSE(cell->isSelected());

  // Reloading forgets the selection and asks again at the next layout.
  g.view->reloadData();
  EXPECT_TRUE(g.view->indexPathsForSelectedItems().empty());
  // The cells go at once, while new ones wait for the layout pass below.
  EXPECT_TRUE(g.view->visibleCells().empty());
  g.view->layoutIfNeeded();
  EXPECT_EQ(g.visibleItems(), range(0, 12));
  // The reload built no new cells; the twelve old ones were handed out again.
  EXPECT_EQ(g.made, 12);
}

TEST(CollectionViewTest, InsertedAndDeletedItemsMoveCellsAndSelection) {
  Grid g(6);
  g.view->selectItem({0, 2}, false);
  auto cell = g.view->cellForItem({0, 2});

  // The source must hold the new count before the view is told: 6 items plus 2 inserted is 8.
  g.source->counts = {8};
  g.view->insertItems({{0, 0}, {0, 4}});
  // Old 2 moves past the insertion at 0 to 3; the one at 4 comes after it.
  EXPECT_EQ(g.view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 3}}));
  EXPECT_EQ(g.view->cellForItem({0, 3}), cell);
  EXPECT_EQ(cell->frame(), g.view->layoutAttributesForItem({0, 3})->frame);
  EXPECT_EQ(g.visibleItems(), range(0, 8));

  g.source->counts = {6};
  // Deleted positions count in the old order, so the selected item 3 becomes 1 once two before it
  // are gone.
  g.view->deleteItems({{0, 0}, {0, 1}});
  EXPECT_EQ(g.view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(g.view->cellForItem({0, 1}), cell);

  g.source->counts = {5};
  g.view->deleteItems({{0, 1}});
  EXPECT_TRUE(g.view->indexPathsForSelectedItems().empty());
  EXPECT_EQ(g.visibleItems(), range(0, 5));

  // A count that does not fit the change reloads everything.
  g.view->selectItem({0, 0}, false);
  // Five items plus one inserted would be 6, not 9.
  g.source->counts = {9};
  g.view->insertItems({{0, 0}});
  EXPECT_TRUE(g.view->indexPathsForSelectedItems().empty());
  g.view->layoutIfNeeded();
  EXPECT_EQ(g.visibleItems(), range(0, 9));

  // Reloading an item gives it a freshly configured cell.
  auto before = std::static_pointer_cast<Cell>(g.view->cellForItem({0, 4}));
  // Copied now, because the view may hand back this very cell, and its counter would then have
  // moved on.
  int reuses = before->reuses;
  g.view->reloadItems({{0, 4}});
  auto after = std::static_pointer_cast<Cell>(g.view->cellForItem({0, 4}));
  EXPECT_EQ(after->shows, (IndexPath{0, 4}));
  EXPECT_EQ(after->reuses, reuses + 1);
}

}  // namespace
}  // namespace ui
