/*
 * Turns a collection view with a flow layout into a single column of rows, each row being an item
 * as wide as the view inside its insets. The item size is fitted again before layout, before a
 * batch is applied and before scrolling, since the bounds or insets may have changed in between.
 * Row and section changes collect in pending_ under a depth counter, and the outermost
 * endUpdates() hands them to performUpdates() as one batch. Selection and scrolling pass through
 * to the item calls, with row scroll positions translated on the way.
 */
#include "ui/view/TableView.h"

#include <algorithm>
#include <utility>

#include "ui/view/CollectionViewFlowLayout.h"

namespace ui {

TableView::TableView(const gfx::Rect& frame)
    : CollectionView(frame, std::make_shared<CollectionViewFlowLayout>()) {
  const auto& layout = collectionViewLayout();
  layout->setMinimumLineSpacing(0);
  layout->setMinimumInteritemSpacing(0);
  fitRowsToWidth();
}

void TableView::setRowHeight(double height) {
  rowHeight_ = std::max(0.0, height);
  fitRowsToWidth();
}

void TableView::fitRowsToWidth() {
  // A view 320 wide with insets of 10 on both sides gets rows 300 wide; insets wider than the view
  // give 0, not a negative width.
  gfx::Size size{std::max(0.0, bounds().width() - contentInset().horizontal()), rowHeight_};
  const auto& layout = collectionViewLayout();
  // This runs on every layout pass, so an unchanged size is not set again.
  if (layout->itemSize() != size) layout->setItemSize(size);
}

void TableView::layoutSubviews() {
  fitRowsToWidth();
  // Comes after the fitting, so the base class lays out cells with the current row size.
  CollectionView::layoutSubviews();
}

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
  // The zero test comes first, so an unmatched end leaves the depth at 0 instead of taking it to
  // -1. From depth 2 the count drops to 1 and the batch stays open.
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  // Emptied before the batch is applied: a change made while performUpdates() runs starts a batch
  // of its own.
  Updates updates = std::exchange(pending_, Updates{});
  fitRowsToWidth();
  performUpdates(updates);
}

// Wraps a single change in its own begin and end, so it applies at once when no batch is open and
// otherwise just joins the open one. The callback runs before this returns, which lets callers
// capture their arguments by reference.
void TableView::apply(const std::function<void(Updates&)>& change) {
  beginUpdates();
  change(pending_);
  endUpdates();
}

void TableView::insertRows(const std::vector<IndexPath>& indexPaths,
                           TableViewRowAnimation /*animation*/) {
  // Outside a batch this applies before returning, so the data source must already hold the new
  // rows.
  apply([&](Updates& u) { u.insertedItems.insert(indexPaths.begin(), indexPaths.end()); });
}

void TableView::deleteRows(const std::vector<IndexPath>& indexPaths,
                           TableViewRowAnimation /*animation*/) {
  apply([&](Updates& u) { u.deletedItems.insert(indexPaths.begin(), indexPaths.end()); });
}

void TableView::reloadRows(const std::vector<IndexPath>& indexPaths,
                           TableViewRowAnimation /*animation*/) {
  apply([&](Updates& u) { u.reloadedItems.insert(indexPaths.begin(), indexPaths.end()); });
}

void TableView::insertSections(const std::set<size_t>& sections,
                               TableViewRowAnimation /*animation*/) {
  apply([&](Updates& u) { u.insertedSections.insert(sections.begin(), sections.end()); });
}

void TableView::deleteSections(const std::set<size_t>& sections,
                               TableViewRowAnimation /*animation*/) {
  apply([&](Updates& u) { u.deletedSections.insert(sections.begin(), sections.end()); });
}

void TableView::reloadSections(const std::set<size_t>& sections,
                               TableViewRowAnimation /*animation*/) {
  apply([&](Updates& u) { u.reloadedSections.insert(sections.begin(), sections.end()); });
}

namespace {

// Yields none for kNone, which scrollToRow() takes as a request to find the nearer edge itself.
unsigned collectionPosition(TableViewScrollPosition position) {
  switch (position) {
    case TableViewScrollPosition::kTop:
      return kCollectionViewScrollPositionTop;
    case TableViewScrollPosition::kMiddle:
      return kCollectionViewScrollPositionCenteredVertically;
    case TableViewScrollPosition::kBottom:
      return kCollectionViewScrollPositionBottom;
    case TableViewScrollPosition::kNone:
      break;
  }
  return kCollectionViewScrollPositionNone;
}

}  // namespace

void TableView::selectRow(const std::optional<IndexPath>& indexPath, bool animated,
                          TableViewScrollPosition scrollPosition) {
  if (!indexPath) {
    // The list is a copy, so deselecting while looping does not disturb it.
    for (const auto& selected : indexPathsForSelectedRows()) deselectItem(selected, animated);
    return;
  }
  selectItem(*indexPath, animated);
  auto selected = indexPathsForSelectedItems();
  // Refused: selection is off or there is no such row.
  if (std::find(selected.begin(), selected.end(), *indexPath) == selected.end()) return;
  if (scrollPosition != TableViewScrollPosition::kNone) {
    scrollToRow(*indexPath, scrollPosition, animated);
  }
}

void TableView::deselectRow(const IndexPath& indexPath, bool animated) {
  deselectItem(indexPath, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  auto selected = indexPathsForSelectedRows();
  if (selected.empty()) return std::nullopt;
  // With multiple selection this is just the first entry of the list.
  return selected.front();
}

void TableView::scrollToRow(const IndexPath& indexPath, TableViewScrollPosition scrollPosition,
                            bool animated) {
  // Scrolling can come before the next layout pass, and the row frames read below must reflect the
  // current size.
  fitRowsToWidth();
  unsigned position = collectionPosition(scrollPosition);
  if (position == kCollectionViewScrollPositionNone) {
    // Just into sight: the nearer edge, or nothing when the row shows whole already.
    auto attributes = layoutAttributesForItem(indexPath);
    if (!attributes) return;
    gfx::Rect visible = bounds();
    const gfx::Rect& row = attributes->frame;
    // The top edge is tested first, so a row that sticks out at both ends is aligned to its top.
    if (row.minY() < visible.minY()) {
      position = kCollectionViewScrollPositionTop;
    } else if (row.maxY() > visible.maxY()) {
      position = kCollectionViewScrollPositionBottom;
    } else {
      return;
    }
  }
  scrollToItem(indexPath, position, animated);
}

}  // namespace ui
