/*
 * Keeps a map of visible cells in step with the scroll offset and the data. Layout passes and
 * scroll callbacks meet in applyLayout(), which loads the counts, prepares the layout, sets the
 * content size and matches visible_ to the items within the bounds. Cells that leave pass through
 * enqueue() into pools by identifier, from which dequeueReusableCell() serves the data source.
 * Updates compare the stored counts with fresh ones, then either move cells, selection and press
 * to their new index paths or fall back to reloadData(). A touch becomes a press, and its release
 * inside the item leads to selectByUser().
 */
#include "ui/view/CollectionView.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ui/event/Touch.h"
#include "ui/view/CollectionViewFlowLayout.h"

namespace ui {

// Sits in the scroll view's delegate slot: it keeps the cells in step with the offset and hands
// every call on to the collection view's delegate.
class CollectionView::ScrollForwarder : public ScrollViewDelegate {
 public:
  // A plain pointer, because the collection view owns the forwarder and a shared one back would
  // form a cycle.
  explicit ScrollForwarder(CollectionView* owner) : owner_(owner) {}

  // The cells are updated first, so once the data is loaded the delegate sees those for the new
  // offset.
  void scrollViewDidScroll(ScrollView& s) override {
    owner_->scrolled();
    if (auto d = owner_->delegate()) d->scrollViewDidScroll(s);
  }
  void scrollViewDidZoom(ScrollView& s) override {
    if (auto d = owner_->delegate()) d->scrollViewDidZoom(s);
  }
  void scrollViewWillBeginDragging(ScrollView& s) override {
    if (auto d = owner_->delegate()) d->scrollViewWillBeginDragging(s);
  }
  void scrollViewWillEndDragging(ScrollView& s, gfx::Point velocity,
                                 gfx::Point* targetContentOffset) override {
    if (auto d = owner_->delegate()) d->scrollViewWillEndDragging(s, velocity, targetContentOffset);
  }
  void scrollViewDidEndDragging(ScrollView& s, bool willDecelerate) override {
    if (auto d = owner_->delegate()) d->scrollViewDidEndDragging(s, willDecelerate);
  }
  void scrollViewWillBeginDecelerating(ScrollView& s) override {
    if (auto d = owner_->delegate()) d->scrollViewWillBeginDecelerating(s);
  }
  void scrollViewDidEndDecelerating(ScrollView& s) override {
    if (auto d = owner_->delegate()) d->scrollViewDidEndDecelerating(s);
  }
  void scrollViewDidEndScrollingAnimation(ScrollView& s) override {
    if (auto d = owner_->delegate()) d->scrollViewDidEndScrollingAnimation(s);
  }
  std::shared_ptr<View> viewForZooming(ScrollView& s) override {
    auto d = owner_->delegate();
    return d ? d->viewForZooming(s) : nullptr;
  }
  void scrollViewWillBeginZooming(ScrollView& s, const std::shared_ptr<View>& view) override {
    if (auto d = owner_->delegate()) d->scrollViewWillBeginZooming(s, view);
  }
  void scrollViewDidEndZooming(ScrollView& s, const std::shared_ptr<View>& view,
                               double scale) override {
    if (auto d = owner_->delegate()) d->scrollViewDidEndZooming(s, view, scale);
  }

 private:
  CollectionView* owner_;
};

CollectionView::CollectionView(const gfx::Rect& frame,
                               std::shared_ptr<CollectionViewFlowLayout> layout)
    : ScrollView(frame),
      layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()),
      forwarder_(std::make_shared<ScrollForwarder>(this)) {
  // The qualified call fills the scroll view's slot. The class's own setDelegate() only stores the
  // user's delegate, which the forwarder looks up anew on each call.
  ScrollView::setDelegate(forwarder_);
  layout_->collectionView_ = this;
}

CollectionView::~CollectionView() {
  // The layout is shared and may outlive this view, so its back pointer is cleared, unless it has
  // since been attached to another collection view.
  if (layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

// Null is ignored, which keeps layout_ non-null for all the methods that use it unchecked.
void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout) {
  if (!layout || layout == layout_) return;
  if (layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  layout_->collectionView_ = this;
  layout_->invalidateLayout();
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
  dataSource_ = dataSource;
  reloadData();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
  delegate_ = delegate;
  layout_->invalidateLayout();
}

void CollectionView::registerCellClass(const std::string& identifier, CellFactory factory) {
  factories_[identifier] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(
    const std::string& identifier, const IndexPath& indexPath) {
  auto factory = factories_.find(identifier);
  if (factory == factories_.end()) {
    throw std::invalid_argument("no cell class registered for \"" + identifier + "\"");
  }
  auto attributes = layout_->layoutAttributesForItem(indexPath);
  gfx::Rect frame = attributes ? attributes->frame : gfx::Rect{};
  std::shared_ptr<CollectionViewCell> cell;
  auto& pool = reusable_[identifier];
  if (!pool.empty()) {
    cell = std::move(pool.back());
    pool.pop_back();
    // The cell is reset before it gets its new frame and state, so prepareForReuse() cannot undo
    // them.
    cell->prepareForReuse();
    cell->setFrame(frame);
  } else {
    cell = factory->second(frame);
    if (!cell) throw std::invalid_argument("the cell factory of \"" + identifier + "\" made none");
    // This mark is what lets enqueue() put the cell into the right pool later.
    cell->reuseIdentifier_ = identifier;
  }
  cell->setHighlighted(false);
  // Selection belongs to the index path, not the cell, so a reused cell takes on the state of its
  // new item.
  cell->setSelected(selected_.count(indexPath) > 0);
  return cell;
}

// Leaves counts_ alone, so that performUpdates() can compare old and new. Without a data source
// there are no sections.
std::vector<size_t> CollectionView::fetchCounts() {
  std::vector<size_t> counts;
  auto source = dataSource();
  if (!source) return counts;
  counts.resize(source->numberOfSections(*this));
  for (size_t section = 0; section < counts.size(); ++section) {
    counts[section] = source->numberOfItemsInSection(*this, section);
  }
  return counts;
}

void CollectionView::loadDataIfNeeded() {
  if (dataLoaded_) return;
  // Set before the counts are fetched: a data source that asks this view for its counts meanwhile
  // gets the stored ones instead of starting the fetch again.
  dataLoaded_ = true;
  counts_ = fetchCounts();
  layout_->invalidateLayout();
}

size_t CollectionView::numberOfSections() {
  loadDataIfNeeded();
  return counts_.size();
}

size_t CollectionView::numberOfItemsInSection(size_t section) {
  loadDataIfNeeded();
  return section < counts_.size() ? counts_[section] : 0;
}

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  applyLayout();
}

// Loading the data invalidates the layout, so it has to come before prepareLayout(); the visible
// cells are then chosen from the prepared attributes.
void CollectionView::applyLayout() {
  loadDataIfNeeded();
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
  updateVisibleCells();
}

// With the data loaded, cells are brought in during the scroll call itself. After reloadData() the
// work waits for the next layout pass, so that scrolling does not force an early fetch.
void CollectionView::scrolled() {
  if (dataLoaded_) {
    applyLayout();
  } else {
    setNeedsLayout();
  }
}

// Callers take the cell out of visible_ first, so a delegate calling cellForItem() from here no
// longer finds it. The cell is still in the view hierarchy when the delegate is told.
void CollectionView::enqueue(const IndexPath& indexPath,
                             const std::shared_ptr<CollectionViewCell>& cell) {
  if (auto d = delegate()) d->didEndDisplayingCell(*this, *cell, indexPath);
  cell->setHighlighted(false);
  cell->removeFromSuperview();
  // Cells that did not come from dequeueReusableCell() are not handed out again.
  if (!cell->reuseIdentifier_.empty()) reusable_[cell->reuseIdentifier_].push_back(cell);
}

void CollectionView::updateVisibleCells() {
  // A callback below may scroll or lay out the view and arrive here again. The nested call
  // returns, as it would otherwise change visible_ in the middle of the outer pass.
  if (updatingCells_) return;
  updatingCells_ = true;
  auto self = weak_from_this().lock();  // the data source and delegate run in here
  std::vector<CollectionViewLayoutAttributes> shown =
      layout_->layoutAttributesForElementsInRect(bounds());
  std::set<IndexPath> wanted;
  for (const auto& attributes : shown) wanted.insert(attributes.indexPath);

  // The leaving cells are collected before any is enqueued, because enqueue() calls the delegate
  // and no iterator into visible_ should be live then. They reach the pools before new cells are
  // asked for, so a cell scrolled off one edge can serve an item coming in at the other.
  std::vector<std::pair<IndexPath, std::shared_ptr<CollectionViewCell>>> gone;
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    gone.emplace_back(it->first, std::move(it->second));
    it = visible_.erase(it);
  }
  for (const auto& [indexPath, cell] : gone) enqueue(indexPath, cell);

  auto source = dataSource();
  for (const auto& attributes : shown) {
    if (auto found = visible_.find(attributes.indexPath); found != visible_.end()) {
      found->second->setFrame(attributes.frame);
      continue;
    }
    if (!source) continue;
    auto cell = source->cellForItemAtIndexPath(*this, attributes.indexPath);
    if (!cell) continue;
    // Set here as well as in dequeueReusableCell(), since the data source may return a cell it
    // made itself.
    cell->setFrame(attributes.frame);
    cell->setSelected(selected_.count(attributes.indexPath) > 0);
    // Index 0 puts the cell behind the subviews already there.
    if (cell->superview().get() != this) insertSubview(cell, 0);
    // Entered before the delegate is told, so cellForItem() already finds the cell in
    // willDisplayCell().
    visible_[attributes.indexPath] = cell;
    if (auto d = delegate()) d->willDisplayCell(*this, *cell, attributes.indexPath);
  }
  updatingCells_ = false;
}

void CollectionView::reloadData() {
  // Must run while visible_ still holds the pressed cell, which it looks up to remove the
  // highlight.
  endPress();
  auto cells = std::move(visible_);
  // A moved-from map is valid but not certain to be empty, hence the explicit clear.
  visible_.clear();
  for (const auto& [indexPath, cell] : cells) enqueue(indexPath, cell);
  selected_.clear();
  counts_.clear();
  dataLoaded_ = false;
  layout_->invalidateLayout();
  setNeedsLayout();
}

void CollectionView::remapItems(
    const std::function<std::optional<IndexPath>(const IndexPath&)>& map) {
  // The map is rebuilt from empty rather than changed in place: with an insertion at 0, item 0
  // moves to 1 while item 1 moves to 2, and moving them one by one would overwrite a cell.
  auto cells = std::move(visible_);
  visible_.clear();
  std::vector<std::pair<IndexPath, std::shared_ptr<CollectionViewCell>>> gone;
  for (auto& [indexPath, cell] : cells) {
    if (auto moved = map(indexPath)) {
      visible_[*moved] = std::move(cell);
    } else {
      gone.emplace_back(indexPath, std::move(cell));
    }
  }
  for (const auto& [indexPath, cell] : gone) enqueue(indexPath, cell);

  std::set<IndexPath> selected;
  for (const auto& indexPath : selected_) {
    if (auto moved = map(indexPath)) selected.insert(*moved);
  }
  selected_ = std::move(selected);

  // The press follows its item, so a row inserted under the finger does not make the release
  // select a neighbour. If the item is gone, the press ends.
  if (pressed_) {
    if (auto moved = map(*pressed_)) {
      pressed_ = moved;
    } else {
      endPress();
    }
  }
}

// Takes the counts performUpdates() has already fetched and checked, so the data source is not
// asked twice. Unlike reloadData(), it lays out at once.
void CollectionView::applyCounts(const std::vector<size_t>& counts) {
  counts_ = counts;
  layout_->invalidateLayout();
  applyLayout();
}

namespace {

// Where the `index`-th survivor of a list lands once `inserted` (the new places) are taken.
size_t shiftPastInsertions(size_t index, const std::set<size_t>& inserted) {
  // Relies on the set's ascending order. For index 1 and insertions {0, 2}, place 0 moves it to 2,
  // then place 2 moves it to 3; the survivors 0 and 1 thus land at 1 and 3.
  for (size_t taken : inserted) {
    if (taken > index) break;
    ++index;
  }
  return index;
}

}  // namespace

void CollectionView::insertItems(const std::vector<IndexPath>& indexPaths) {
  Updates updates;
  updates.insertedItems.insert(indexPaths.begin(), indexPaths.end());
  performUpdates(updates);
}

void CollectionView::deleteItems(const std::vector<IndexPath>& indexPaths) {
  Updates updates;
  updates.deletedItems.insert(indexPaths.begin(), indexPaths.end());
  performUpdates(updates);
}

void CollectionView::insertSections(const std::set<size_t>& sections) {
  Updates updates;
  updates.insertedSections = sections;
  performUpdates(updates);
}

void CollectionView::deleteSections(const std::set<size_t>& sections) {
  Updates updates;
  updates.deletedSections = sections;
  performUpdates(updates);
}

void CollectionView::reloadSections(const std::set<size_t>& sections) {
  Updates updates;
  updates.reloadedSections = sections;
  performUpdates(updates);
}

// All changes are checked against the fresh counts before any cell or selection is touched, so a
// mismatch can still go to reloadData() with the old state whole. The stored counts_ stay the old
// ones until applyCounts() at the end.
void CollectionView::performUpdates(const Updates& u) {
  if (!dataLoaded_ || u.empty()) return;  // the first layout counts everything anyway
  const std::vector<size_t> counts = fetchCounts();
  const size_t oldSections = counts_.size();

  // The last element of a set is its largest, so one comparison bounds them all. The section
  // totals must balance too: 3 sections with 1 deleted and 2 inserted must now be 4, as 4 + 1 = 3
  // + 2.
  bool consistent =
      (u.deletedSections.empty() || *u.deletedSections.rbegin() < oldSections) &&
      (u.reloadedSections.empty() || *u.reloadedSections.rbegin() < oldSections) &&
      (u.insertedSections.empty() || *u.insertedSections.rbegin() < counts.size()) &&
      counts.size() + u.deletedSections.size() == oldSections + u.insertedSections.size();

  // Where each old section goes; none when it is deleted.
  std::vector<std::optional<size_t>> sectionMap(oldSections);
  if (consistent) {
    // kept numbers the surviving sections. With 4 old sections, 1 deleted and a new one at 0, old
    // 0, 2 and 3 are survivors 0, 1 and 2 and go to 1, 2 and 3.
    size_t kept = 0;
    for (size_t s = 0; s < oldSections; ++s) {
      if (!u.deletedSections.count(s))
        sectionMap[s] = shiftPastInsertions(kept++, u.insertedSections);
    }
  }
  // Deleted items by old section, inserted ones by new section.
  std::map<size_t, std::set<size_t>> deleted;
  std::map<size_t, std::set<size_t>> inserted;
  for (const auto& p : u.deletedItems) {
    // The section test comes before the lookup, so an out-of-range section never indexes counts_.
    consistent = consistent && p.section < oldSections && p.item < counts_[p.section];
    deleted[p.section].insert(p.item);
  }
  for (const auto& p : u.reloadedItems) {
    consistent = consistent && p.section < oldSections && p.item < counts_[p.section];
  }
  for (const auto& p : u.insertedItems) {
    consistent = consistent && p.section < counts.size() && p.item < counts[p.section];
    inserted[p.section].insert(p.item);
  }
  // A section that carries over has its old items less the deleted plus the inserted ones.
  auto carriedOver = [&](size_t s) { return sectionMap[s] && !u.reloadedSections.count(s); };
  // A section of 5 items with 2 deleted and 1 inserted must now count 4, as 4 + 2 = 5 + 1. Deleted
  // and reloaded sections are skipped, since their old items do not carry over.
  for (size_t s = 0; consistent && s < oldSections; ++s) {
    if (!carriedOver(s)) continue;
    size_t to = *sectionMap[s];
    consistent = counts[to] + deleted[s].size() == counts_[s] + inserted[to].size();
  }
  if (!consistent) {
    reloadData();
    return;
  }

  // Done before the remapping, because these paths name the old places. Only the cell goes; the
  // selection stays in selected_ and is moved with the rest, and applyCounts() asks for a new cell
  // if the item is still in sight.
  for (const auto& p : u.reloadedItems) {
    auto found = visible_.find(p);
    if (found == visible_.end()) continue;
    auto cell = std::move(found->second);
    visible_.erase(found);
    enqueue(p, cell);
  }
  remapItems([&](const IndexPath& p) -> std::optional<IndexPath> {
    if (p.section >= oldSections || !carriedOver(p.section)) return std::nullopt;
    const auto& gone = deleted[p.section];
    if (gone.count(p.item)) return std::nullopt;
    // Subtracts the deleted items in front of this one, then makes room for the inserted ones.
    // Item 4 with {1, 3} deleted becomes 2, and an insertion at 0 moves it on to 3.
    size_t item = p.item - std::distance(gone.begin(), gone.lower_bound(p.item));
    size_t to = *sectionMap[p.section];
    return IndexPath{to, shiftPastInsertions(item, inserted[to])};
  });
  applyCounts(counts);
}

// The counts are not fetched again, so this suits changes that leave the number of items as it
// was. Items out of sight need nothing, as they get a cell from the data source when they come
// into view.
void CollectionView::reloadItems(const std::vector<IndexPath>& indexPaths) {
  if (!dataLoaded_) return;
  for (const auto& indexPath : indexPaths) {
    auto found = visible_.find(indexPath);
    if (found == visible_.end()) continue;
    auto cell = std::move(found->second);
    visible_.erase(found);
    enqueue(indexPath, cell);
  }
  layout_->invalidateLayout();
  applyLayout();
}

void CollectionView::setAllowsSelection(bool allows) {
  allowsSelection_ = allows;
  if (allows) return;
  endPress();
  // Loops over a copy, because setItemSelected() erases from selected_. The delegate is not told
  // of these deselections.
  for (const auto& indexPath : indexPathsForSelectedItems()) setItemSelected(indexPath, false);
}

// Turning this off leaves several selected items as they are; the next selection clears the
// others.
void CollectionView::setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
  return {selected_.begin(), selected_.end()};
}

// selected_ holds the truth and the cell only mirrors it. An item out of sight has no cell to
// update and gets its state when it is next displayed.
void CollectionView::setItemSelected(const IndexPath& indexPath, bool selected) {
  if (selected) {
    selected_.insert(indexPath);
  } else {
    selected_.erase(indexPath);
  }
  if (auto cell = cellForItem(indexPath)) cell->setSelected(selected);
}

void CollectionView::selectItem(const IndexPath& indexPath, bool animated,
                                unsigned scrollPosition) {
  if (!allowsSelection_) return;
  // Also covers an unknown section, whose count is 0. The call loads the data if needed, so an
  // item can be selected before the first layout, though not before there is a data source.
  if (indexPath.item >= numberOfItemsInSection(indexPath.section)) return;
  if (!allowsMultipleSelection_) {
    for (const auto& other : indexPathsForSelectedItems()) {
      if (other != indexPath) setItemSelected(other, false);
    }
  }
  setItemSelected(indexPath, true);
  if (scrollPosition != kCollectionViewScrollPositionNone) {
    scrollToItem(indexPath, scrollPosition, animated);
  }
}

void CollectionView::deselectItem(const IndexPath& indexPath, bool /*animated*/) {
  setItemSelected(indexPath, false);
}

// The delegate is asked first, then the state changes, then the delegate is told. With multiple
// selection a tap on a selected item deselects it; with single selection it stays selected and
// didSelectItemAtIndexPath() is called again. self keeps the view alive if a callback drops the
// last other reference.
void CollectionView::selectByUser(const IndexPath& indexPath) {
  auto self = weak_from_this().lock();
  auto d = delegate();
  if (allowsMultipleSelection_ && selected_.count(indexPath)) {
    if (d && !d->shouldDeselectItemAtIndexPath(*this, indexPath)) return;
    setItemSelected(indexPath, false);
    if (d) d->didDeselectItemAtIndexPath(*this, indexPath);
    return;
  }
  if (d && !d->shouldSelectItemAtIndexPath(*this, indexPath)) return;
  if (!allowsMultipleSelection_) {
    for (const auto& other : indexPathsForSelectedItems()) {
      if (other == indexPath) continue;
      setItemSelected(other, false);
      if (d) d->didDeselectItemAtIndexPath(*this, other);
    }
  }
  setItemSelected(indexPath, true);
  if (d) d->didSelectItemAtIndexPath(*this, indexPath);
}

void CollectionView::scrollToItem(const IndexPath& indexPath, unsigned scrollPosition,
                                  bool animated) {
  // Brings data, layout and content size up to date here, so that the target is worked out from
  // current values even when no layout pass has run yet.
  loadDataIfNeeded();
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
  auto attributes = layout_->layoutAttributesForItem(indexPath);
  if (!attributes) return;
  const gfx::Rect& item = attributes->frame;
  const gfx::Rect& b = bounds();
  const gfx::EdgeInsets& inset = contentInset();
  gfx::Point offset = contentOffset();
  // If several vertical flags are set, top wins over centered and centered over bottom; the
  // horizontal ones rank the same way from the left. For bottom, an item ending at 500 in a view
  // 200 high with a bottom inset of 20 gives 500 - 200 + 20 = 320.
  if (scrollPosition & kCollectionViewScrollPositionTop) {
    offset.y = item.minY() - inset.top;
  } else if (scrollPosition & kCollectionViewScrollPositionCenteredVertically) {
    offset.y = item.midY() - b.height() / 2;
  } else if (scrollPosition & kCollectionViewScrollPositionBottom) {
    offset.y = item.maxY() - b.height() + inset.bottom;
  }
  if (scrollPosition & kCollectionViewScrollPositionLeft) {
    offset.x = item.minX() - inset.left;
  } else if (scrollPosition & kCollectionViewScrollPositionCenteredHorizontally) {
    offset.x = item.midX() - b.width() / 2;
  } else if (scrollPosition & kCollectionViewScrollPositionRight) {
    offset.x = item.maxX() - b.width() + inset.right;
  }
  setContentOffset(clampedContentOffset(offset), animated);
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::vector<IndexPath> paths;
  for (const auto& entry : visible_) paths.push_back(entry.first);
  return paths;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
  std::vector<std::shared_ptr<CollectionViewCell>> cells;
  for (const auto& entry : visible_) cells.push_back(entry.second);
  return cells;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(const IndexPath& indexPath) const {
  auto found = visible_.find(indexPath);
  return found != visible_.end() ? found->second : nullptr;
}

// Compares addresses, so it finds the very cell object on display and not a pooled one.
std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
  for (const auto& [indexPath, shown] : visible_) {
    if (shown.get() == &cell) return indexPath;
  }
  return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(gfx::Point point) {
  loadDataIfNeeded();
  layout_->prepareLayout();
  // The layout is asked for a one-point square around the point, which may also touch neighbouring
  // items, so each frame is then tested against the point itself.
  for (const auto& attributes :
       layout_->layoutAttributesForElementsInRect({point.x - 0.5, point.y - 0.5, 1, 1})) {
    if (attributes.frame.contains(point)) return attributes.indexPath;
  }
  return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItem(
    const IndexPath& indexPath) {
  loadDataIfNeeded();
  layout_->prepareLayout();
  return layout_->layoutAttributesForItem(indexPath);
}

void CollectionView::endPress() {
  // The press is cleared before the delegate is called, so a callback that leads back here, say
  // through reloadData(), finds nothing to end. The delegate hears of an unhighlight only after a
  // highlight was allowed.
  std::optional<IndexPath> pressed = std::exchange(pressed_, std::nullopt);
  pressTouch_.reset();
  if (!pressed || !std::exchange(pressHighlighted_, false)) return;
  if (auto cell = cellForItem(*pressed)) cell->setHighlighted(false);
  if (auto d = delegate()) d->didUnhighlightItemAtIndexPath(*this, *pressed);
}

void CollectionView::touchesBegan(const Touches& touches, const Event& /*event*/) {
  // One press at a time: touches that begin during it are ignored.
  if (pressed_ || touches.empty() || !allowsSelection_) return;
  const auto& touch = touches.front();
  auto indexPath = indexPathForItemAtPoint(touch->locationInView(this));
  if (!indexPath) return;
  auto cell = cellForItem(*indexPath);
  if (!cell) return;
  pressTouch_ = touch;
  pressed_ = indexPath;
  auto self = weak_from_this().lock();
  auto d = delegate();
  // Refusing the highlight does not end the press, so releasing the touch can still select the
  // item.
  if (d && !d->shouldHighlightItemAtIndexPath(*this, *indexPath)) return;
  pressHighlighted_ = true;
  cell->setHighlighted(true);
  if (d) d->didHighlightItemAtIndexPath(*this, *indexPath);
}

void CollectionView::touchesMoved(const Touches& touches, const Event& /*event*/) {
  auto touch = pressTouch_.lock();
  if (!touch || !pressed_ || std::find(touches.begin(), touches.end(), touch) == touches.end()) {
    return;
  }
  auto attributes = layout_->layoutAttributesForItem(*pressed_);
  // Leaving the item ends the press for good; moving back in does not start it again.
  if (!attributes || !attributes->frame.contains(touch->locationInView(this))) endPress();
}

void CollectionView::touchesEnded(const Touches& touches, const Event& /*event*/) {
  auto touch = pressTouch_.lock();
  if (!touch || !pressed_ || std::find(touches.begin(), touches.end(), touch) == touches.end()) {
    return;
  }
  // Copied because endPress() clears pressed_. The highlight is gone before the selection changes,
  // and allowsSelection_ is read afterwards because the unhighlight callback may have turned it
  // off.
  IndexPath indexPath = *pressed_;
  auto attributes = layout_->layoutAttributesForItem(indexPath);
  bool inside = attributes && attributes->frame.contains(touch->locationInView(this));
  endPress();
  if (inside && allowsSelection_) selectByUser(indexPath);
}

// Ends the press without selecting, and only if the cancelled touches include the pressing one.
void CollectionView::touchesCancelled(const Touches& touches, const Event& /*event*/) {
  auto touch = pressTouch_.lock();
  if (touch && std::find(touches.begin(), touches.end(), touch) != touches.end()) endPress();
}

}  // namespace ui
