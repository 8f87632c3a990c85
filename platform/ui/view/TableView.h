// A list of full-width rows in sections: a collection view of one column. Its data source and
// delegate are the collection view's, with rows as items.
//
// Row and section changes apply at once, or, between beginUpdates() and endUpdates(), together at
// the outermost endUpdates(): deletions and reloads there name rows and sections as they were
// when the outermost beginUpdates() ran, insertions as they are after the whole batch. The row
// animation is accepted and not played: changes land in their final places.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui/view/CollectionView.h"
#include "ui/view/CollectionViewFlowLayout.h"

namespace ui {

// The bit values are the platform's.
enum class TableViewRowAnimation {
  kFade = 0,
  kRight = 1,
  kLeft = 2,
  kTop = 3,
  kBottom = 4,
  kNone = 5,
  kMiddle = 6,
  kAutomatic = 100,
};

// Where scrollToRow() puts the row; none scrolls it just into sight.
enum class TableViewScrollPosition { kNone, kTop, kMiddle, kBottom };

class TableView : public CollectionView {
 public:
  explicit TableView(const gfx::Rect& frame = {});

  static constexpr double kDefaultRowHeight = 44;
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);

  size_t numberOfRowsInSection(size_t section) { return numberOfItemsInSection(section); }

  // Nest freely; only the outermost end applies the batch.
  void beginUpdates();
  void endUpdates();
  bool isUpdating() const { return updateDepth_ > 0; }

  void insertRows(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
  void deleteRows(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
  void reloadRows(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
  void insertSections(const std::set<size_t>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::set<size_t>& sections, TableViewRowAnimation animation);
  void reloadSections(const std::set<size_t>& sections, TableViewRowAnimation animation);

  // From code: the delegate is not asked or told. Selecting nothing clears the selection.
  void selectRow(const std::optional<IndexPath>& indexPath, bool animated,
                 TableViewScrollPosition scrollPosition);
  void deselectRow(const IndexPath& indexPath, bool animated);
  std::vector<IndexPath> indexPathsForSelectedRows() const { return indexPathsForSelectedItems(); }
  std::optional<IndexPath> indexPathForSelectedRow() const;

  void scrollToRow(const IndexPath& indexPath, TableViewScrollPosition scrollPosition,
                   bool animated);

  void layoutSubviews() override;

 private:
  // Keeps the rows as wide as the view inside its content insets.
  void fitRowsToWidth();
  void apply(const std::function<void(Updates&)>& change);

  double rowHeight_ = kDefaultRowHeight;
  int updateDepth_ = 0;
  Updates pending_;
};

}  // namespace ui
