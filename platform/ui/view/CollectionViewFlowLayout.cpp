/*
 * Computes item frames for a collection view by filling lines greedily, section after section, and
 * caches them until they are invalidated or the view's size changes. The setters store a value and
 * mark the cache stale; prepareLayout() then asks the view for its counts, and its delegate for
 * sizes and spacings, and rebuilds the frames and the content size. The lookups read the cached
 * frames without refreshing them, so prepareLayout() has to run first.
 */
#include "ui/view/CollectionViewFlowLayout.h"

#include <algorithm>

namespace ui {

namespace {

// A hair of slack so that items whose widths add up exactly to the line still share it.
constexpr double kFitTolerance = 1e-9;

}  // namespace

void CollectionViewFlowLayout::setItemSize(gfx::Size size) {
  itemSize_ = size;
  invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double spacing) {
  lineSpacing_ = spacing;
  invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing) {
  interitemSpacing_ = spacing;
  invalidateLayout();
}

void CollectionViewFlowLayout::setSectionInset(const gfx::EdgeInsets& inset) {
  sectionInset_ = inset;
  invalidateLayout();
}

void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection direction) {
  direction_ = direction;
  invalidateLayout();
}

void CollectionViewFlowLayout::setAlignsLastLineWithColumns(bool aligns) {
  alignsLastLine_ = aligns;
  invalidateLayout();
}

// Clears the flag but keeps the old frames, so lookups go on answering with them until the next
// prepareLayout().
void CollectionViewFlowLayout::invalidateLayout() {
  valid_ = false;
  if (collectionView_) collectionView_->setNeedsLayout();
}

void CollectionViewFlowLayout::prepareLayout() {
  CollectionView* view = collectionView_;
  if (!view) return;
  gfx::Size boundsSize = view->bounds().size;
  // The bounds size is the one input compared here; a change to anything else, such as item counts
  // or delegate answers, needs invalidateLayout() to be seen.
  if (valid_ && preparedFor_ == boundsSize) return;
  // Set before the delegate is asked, so a callback that invalidates the layout leaves it false
  // and the next pass computes again.
  valid_ = true;
  preparedFor_ = boundsSize;
  frames_.clear();

  // Work in flow coordinates: u runs along a line, v from line to line. Vertical scrolling has
  // rows (u = x, v = y); horizontal scrolling has columns (u = y, v = x).
  const bool vertical = direction_ == CollectionViewScrollDirection::kVertical;
  const gfx::EdgeInsets& content = view->contentInset();
  const double lineExtent =
      vertical ? boundsSize.width - content.horizontal() : boundsSize.height - content.vertical();
  auto delegate = view->delegate();
  auto* flow = dynamic_cast<CollectionViewDelegateFlowLayout*>(delegate.get());

  double v = 0;
  const size_t sections = view->numberOfSections();
  frames_.resize(sections);
  for (size_t section = 0; section < sections; ++section) {
    gfx::EdgeInsets inset = sectionInset_;
    double lineSpacing = lineSpacing_;
    double interitem = interitemSpacing_;
    if (flow) {
      inset = flow->insetForSectionAtIndex(*view, section).value_or(inset);
      lineSpacing = flow->minimumLineSpacingForSectionAtIndex(*view, section).value_or(lineSpacing);
      interitem =
          flow->minimumInteritemSpacingForSectionAtIndex(*view, section).value_or(interitem);
    }
    const double uStart = vertical ? inset.left : inset.top;
    const double uEnd = vertical ? inset.right : inset.bottom;
    const double available = std::max(0.0, lineExtent - uStart - uEnd);
    v += vertical ? inset.top : inset.left;

    const size_t count = view->numberOfItemsInSection(section);
    std::vector<gfx::Size> sizes(count);  // (u, v) extents
    for (size_t item = 0; item < count; ++item) {
      gfx::Size size = itemSize_;
      if (flow) size = flow->sizeForItemAtIndexPath(*view, {section, item}).value_or(size);
      // Swapped for columns: a 50x80 item takes 80 along the line and 50 across it, so the code
      // below reads width as u and height as v.
      sizes[item] = vertical ? size : gfx::Size{size.height, size.width};
    }

    std::vector<gfx::Rect>& frames = frames_[section];
    frames.resize(count);
    // Where the previous line's items start along it.
    std::vector<double> previousStarts;
    size_t first = 0;
    while (first < count) {
      // As many items as fit, at least one.
      size_t end = first + 1;
      // With 320 available and 100-wide items 10 apart, used grows 100, 210, 320 and a fourth
      // would need 430, so three share the line. The first item is taken unchecked, which keeps
      // the loop moving when an item is wider than the line.
      double used = sizes[first].width;
      while (end < count && used + interitem + sizes[end].width <= available + kFitTolerance) {
        used += interitem + sizes[end].width;
        ++end;
      }
      double lineHeight = 0;
      double widths = 0;
      for (size_t i = first; i < end; ++i) {
        lineHeight = std::max(lineHeight, sizes[i].height);
        widths += sizes[i].width;
      }
      const size_t n = end - first;
      std::vector<double> starts(n);
      double u = uStart;
      double gap = 0;
      // A lone item has no gap to widen, and n - 1 would be zero. Two 100-wide items in 340 get a
      // gap of 140, so the second starts at 240.
      if (n == 1) {
        u = uStart + (available - widths) / 2;
      } else {
        gap = (available - widths) / (n - 1);
      }
      for (size_t i = 0; i < n; ++i) {
        starts[i] = u;
        u += sizes[first + i].width + gap;
      }
      // previousStarts is empty on a section's first line, so that line keeps its spread. n being
      // smaller also keeps the index i + 1 below within range.
      if (alignsLastLine_ && end == count && n < previousStarts.size()) {
        // In the columns above, unless an item there would run into the next or off the line.
        bool fits = true;
        for (size_t i = 0; i < n && fits; ++i) {
          const double itemEnd = previousStarts[i] + sizes[first + i].width;
          const double limit = i + 1 < n ? previousStarts[i + 1] : uStart + available;
          fits = itemEnd <= limit + kFitTolerance;
        }
        if (fits) starts.assign(previousStarts.begin(), previousStarts.begin() + long(n));
      }
      for (size_t i = first; i < end; ++i) {
        gfx::Size s = sizes[i];
        double itemV = v + (lineHeight - s.height) / 2;
        const double itemU = starts[i - first];
        frames[i] = vertical ? gfx::Rect{itemU, itemV, s.width, s.height}
                             : gfx::Rect{itemV, itemU, s.height, s.width};
      }
      previousStarts = std::move(starts);
      v += lineHeight;
      // No spacing after the last line: insets alone separate sections.
      if (end < count) v += lineSpacing;
      first = end;
    }
    v += vertical ? inset.bottom : inset.right;
  }
  contentSize_ =
      vertical ? gfx::Size{std::max(0.0, lineExtent), v} : gfx::Size{v, std::max(0.0, lineExtent)};
}

std::vector<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForElementsInRect(const gfx::Rect& rect) const {
  std::vector<CollectionViewLayoutAttributes> result;
  for (size_t section = 0; section < frames_.size(); ++section) {
    for (size_t item = 0; item < frames_[section].size(); ++item) {
      const gfx::Rect& frame = frames_[section][item];
      if (frame.intersects(rect)) result.push_back({{section, item}, frame});
    }
  }
  return result;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItem(
    const IndexPath& indexPath) const {
  // Also the result for any item before the first prepareLayout(), when frames_ is still empty.
  if (indexPath.section >= frames_.size()) return std::nullopt;
  const auto& frames = frames_[indexPath.section];
  if (indexPath.item >= frames.size()) return std::nullopt;
  return CollectionViewLayoutAttributes{indexPath, frames[indexPath.item]};
}

}  // namespace ui
