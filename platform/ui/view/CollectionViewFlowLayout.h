// Places a collection view's items in lines: across the view (rows, when it scrolls vertically)
// or down it (columns, when it scrolls horizontally). Each section starts a new line after its
// inset. A line takes as many items as fit with the minimum inter-item spacing between them; its
// items are spread so that it spans the section's width (a line of one item is centred), and they
// are centred on the line. Lines follow each other at the minimum line spacing. A grid may instead
// keep a short last line in its columns (setAlignsLastLineWithColumns).
//
// Sizes, insets and spacings come from the collection view's delegate when it is a
// CollectionViewDelegateFlowLayout that answers, else from the layout's own values.
#pragma once

#include <optional>
#include <vector>

#include "gfx/EdgeInsets.h"
#include "gfx/Rect.h"
#include "ui/view/CollectionView.h"
#include "ui/view/IndexPath.h"

namespace ui {

enum class CollectionViewScrollDirection { kVertical, kHorizontal };

struct CollectionViewLayoutAttributes {
  IndexPath indexPath;
  gfx::Rect frame;  // in the collection view's content coordinates
  friend bool operator==(const CollectionViewLayoutAttributes&,
                         const CollectionViewLayoutAttributes&) = default;
};

// The delegate's say in the flow layout; an empty answer takes the layout's own value.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
 public:
  virtual std::optional<gfx::Size> sizeForItemAtIndexPath(CollectionView& /*view*/,
                                                          const IndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<gfx::EdgeInsets> insetForSectionAtIndex(CollectionView& /*view*/,
                                                                size_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumLineSpacingForSectionAtIndex(CollectionView& /*view*/,
                                                                    size_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumInteritemSpacingForSectionAtIndex(CollectionView& /*view*/,
                                                                         size_t /*section*/) {
    return std::nullopt;
  }
};

class CollectionViewFlowLayout {
 public:
  CollectionViewFlowLayout() = default;
  CollectionViewFlowLayout(const CollectionViewFlowLayout&) = delete;
  CollectionViewFlowLayout& operator=(const CollectionViewFlowLayout&) = delete;

  gfx::Size itemSize() const { return itemSize_; }
  void setItemSize(gfx::Size size);
  double minimumLineSpacing() const { return lineSpacing_; }
  void setMinimumLineSpacing(double spacing);
  double minimumInteritemSpacing() const { return interitemSpacing_; }
  void setMinimumInteritemSpacing(double spacing);
  const gfx::EdgeInsets& sectionInset() const { return sectionInset_; }
  void setSectionInset(const gfx::EdgeInsets& inset);
  CollectionViewScrollDirection scrollDirection() const { return direction_; }
  void setScrollDirection(CollectionViewScrollDirection direction);
  // Off by default. On, a section's last line that holds fewer items than the line before it puts
  // them where that line's first items are (a lone last card sits in the first column, not in
  // the middle), as long as they fit there.
  bool alignsLastLineWithColumns() const { return alignsLastLine_; }
  void setAlignsLastLineWithColumns(bool aligns);

  // The collection view this layout places items for; null until one takes it.
  CollectionView* collectionView() const { return collectionView_; }
  // Drops the computed places; the collection view lays out again at its next layout pass.
  void invalidateLayout();

  // Computes the places for the collection view's current items and bounds, when they are not
  // computed already.
  void prepareLayout();
  gfx::Size collectionViewContentSize() const { return contentSize_; }
  // Items whose frames overlap `rect`, in index order.
  std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
      const gfx::Rect& rect) const;
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(
      const IndexPath& indexPath) const;

 private:
  friend class CollectionView;

  CollectionView* collectionView_ = nullptr;
  gfx::Size itemSize_{50, 50};
  double lineSpacing_ = 10;
  double interitemSpacing_ = 10;
  gfx::EdgeInsets sectionInset_;
  CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::kVertical;
  bool alignsLastLine_ = false;

  bool valid_ = false;
  gfx::Size preparedFor_;  // the bounds size the frames were computed for
  std::vector<std::vector<gfx::Rect>> frames_;
  gfx::Size contentSize_;
};

}  // namespace ui
