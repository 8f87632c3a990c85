// A scrolling grid of items in sections, placed by a flow layout. It asks its data source for the
// counts and for a cell per item as the item comes into sight, and takes back the cells of items
// that leave it, handing them out again through dequeueReusableCell(). A tap on an item selects
// it (several items with multiple selection), as the delegate allows.
//
// reloadData() is lazy: the counts and cells are fetched again at the next layout pass. Inserting,
// deleting or reloading items and sections applies at once, and visible cells and the selection
// follow their items.
//
// The scroll view's delegate slot is the collection view's own: set the delegate here, and it
// receives the scroll calls as well.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/view/CollectionViewCell.h"
#include "ui/view/IndexPath.h"
#include "ui/view/ScrollView.h"

namespace ui {

class CollectionView;
class CollectionViewFlowLayout;
struct CollectionViewLayoutAttributes;

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual size_t numberOfSections(CollectionView& /*view*/) { return 1; }
  virtual size_t numberOfItemsInSection(CollectionView& view, size_t section) = 0;
  // A cell from dequeueReusableCell(), configured for the item.
  virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(
      CollectionView& view, const IndexPath& indexPath) = 0;
};

// Every method is optional.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool shouldHighlightItemAtIndexPath(CollectionView& /*view*/, const IndexPath& /*p*/) {
    return true;
  }
  virtual void didHighlightItemAtIndexPath(CollectionView& /*view*/, const IndexPath& /*p*/) {}
  virtual void didUnhighlightItemAtIndexPath(CollectionView& /*view*/, const IndexPath& /*p*/) {}
  virtual bool shouldSelectItemAtIndexPath(CollectionView& /*view*/, const IndexPath& /*p*/) {
    return true;
  }
  virtual bool shouldDeselectItemAtIndexPath(CollectionView& /*view*/, const IndexPath& /*p*/) {
    return true;
  }
  // Told of the user's selections only, not of changes made from code.
  virtual void didSelectItemAtIndexPath(CollectionView& /*view*/, const IndexPath& /*p*/) {}
  virtual void didDeselectItemAtIndexPath(CollectionView& /*view*/, const IndexPath& /*p*/) {}
  virtual void willDisplayCell(CollectionView& /*view*/, CollectionViewCell& /*cell*/,
                               const IndexPath& /*p*/) {}
  virtual void didEndDisplayingCell(CollectionView& /*view*/, CollectionViewCell& /*cell*/,
                                    const IndexPath& /*p*/) {}
};

// Where scrollToItem() puts the item: one vertical and one horizontal choice may be combined; an
// axis without one keeps its offset.
enum CollectionViewScrollPosition : unsigned {
  kCollectionViewScrollPositionNone = 0,
  kCollectionViewScrollPositionTop = 1 << 0,
  kCollectionViewScrollPositionCenteredVertically = 1 << 1,
  kCollectionViewScrollPositionBottom = 1 << 2,
  kCollectionViewScrollPositionLeft = 1 << 3,
  kCollectionViewScrollPositionCenteredHorizontally = 1 << 4,
  kCollectionViewScrollPositionRight = 1 << 5,
};

class CollectionView : public ScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<CollectionViewCell>(const gfx::Rect& frame)>;

  CollectionView(const gfx::Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout);
  ~CollectionView() override;

  const std::shared_ptr<CollectionViewFlowLayout>& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout);

  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
  std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);

  // Cells for an identifier are made by its factory when no reusable one is left.
  void registerCellClass(const std::string& identifier, CellFactory factory);
  template <typename Cell>
  void registerCellClass(const std::string& identifier) {
    registerCellClass(identifier,
                      [](const gfx::Rect& frame) { return std::make_shared<Cell>(frame); });
  }
  // A cell for `indexPath`: a reused one (after its prepareForReuse()) or a new one, sized for
  // the item. Throws std::invalid_argument for an identifier nothing was registered for.
  std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier,
                                                          const IndexPath& indexPath);

  size_t numberOfSections();
  size_t numberOfItemsInSection(size_t section);

  // Forgets the counts, the cells and the selection; all are fetched again at the next layout.
  void reloadData();
  // The data source has already changed. A count that does not match the change reloads
  // everything.
  void insertItems(const std::vector<IndexPath>& indexPaths);
  void deleteItems(const std::vector<IndexPath>& indexPaths);
  // Asks for new cells for these items.
  void reloadItems(const std::vector<IndexPath>& indexPaths);

  // Changes to sections and items made to the data source together. Deletions and reloads name
  // sections and items as they were before, insertions as they are after; items inserted into an
  // inserted or reloaded section are that section's anyway. Every item of a deleted or reloaded
  // section goes with its cell and selection; a reloaded item keeps its selection and gets a new
  // cell. Counts that do not match the changes reload everything.
  struct Updates {
    std::set<size_t> deletedSections;
    std::set<size_t> insertedSections;
    std::set<size_t> reloadedSections;
    std::set<IndexPath> deletedItems;
    std::set<IndexPath> insertedItems;
    std::set<IndexPath> reloadedItems;
    bool empty() const {
      return deletedSections.empty() && insertedSections.empty() && reloadedSections.empty() &&
             deletedItems.empty() && insertedItems.empty() && reloadedItems.empty();
    }
  };
  void performUpdates(const Updates& updates);
  void insertSections(const std::set<size_t>& sections);
  void deleteSections(const std::set<size_t>& sections);
  void reloadSections(const std::set<size_t>& sections);

  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows);
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows);
  // In index order.
  std::vector<IndexPath> indexPathsForSelectedItems() const;
  // From code: the delegate is not asked or told. With single selection, the previous selection
  // goes. A scroll position also scrolls the item into view.
  void selectItem(const IndexPath& indexPath, bool animated,
                  unsigned scrollPosition = kCollectionViewScrollPositionNone);
  void deselectItem(const IndexPath& indexPath, bool animated);

  void scrollToItem(const IndexPath& indexPath, unsigned scrollPosition, bool animated);

  // The items on screen and their cells, in index order.
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
  // Null unless the item is on screen.
  std::shared_ptr<CollectionViewCell> cellForItem(const IndexPath& indexPath) const;
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
  // The item under a point in the view's (content) coordinates.
  std::optional<IndexPath> indexPathForItemAtPoint(gfx::Point point);
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath);

  void layoutSubviews() override;

  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;

 private:
  class ScrollForwarder;
  friend class ScrollForwarder;

  void loadDataIfNeeded();
  // Counts and places the items and lays out the cells in sight.
  void applyLayout();
  void updateVisibleCells();
  void enqueue(const IndexPath& indexPath, const std::shared_ptr<CollectionViewCell>& cell);
  void scrolled();
  // Moves visible cells and selections to where `map` sends their items; items it drops lose
  // their cells and selection.
  void remapItems(const std::function<std::optional<IndexPath>(const IndexPath&)>& map);
  void applyCounts(const std::vector<size_t>& counts);
  std::vector<size_t> fetchCounts();
  void setItemSelected(const IndexPath& indexPath, bool selected);
  void selectByUser(const IndexPath& indexPath);
  void endPress();

  std::shared_ptr<CollectionViewFlowLayout> layout_;
  std::shared_ptr<ScrollForwarder> forwarder_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;

  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> reusable_;
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
  std::set<IndexPath> selected_;
  std::vector<size_t> counts_;
  bool dataLoaded_ = false;
  bool updatingCells_ = false;

  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;

  // The item under the touch that may become a tap on it.
  std::weak_ptr<Touch> pressTouch_;
  std::optional<IndexPath> pressed_;
  bool pressHighlighted_ = false;
};

}  // namespace ui
