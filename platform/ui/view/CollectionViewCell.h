// One item's view in a collection view. Content goes into contentView(), which fills the cell.
// Cells are reused: one scrolled out of sight is handed out again for another item, after
// prepareForReuse() has had the chance to clear what belonged to the old one.
#pragma once

#include <memory>
#include <string>

#include "ui/view/View.h"

namespace ui {

class CollectionViewCell : public View {
 public:
  explicit CollectionViewCell(const gfx::Rect& frame = {});

  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // The identifier the cell was dequeued with.
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // Set by the collection view as the item is selected or pressed; subclasses show it.
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

  // Called when the cell is dequeued for another item; the base resets nothing of the content.
  virtual void prepareForReuse() {}

 private:
  friend class CollectionView;

  std::shared_ptr<View> contentView_;
  std::string reuseIdentifier_;
  bool selected_ = false;
  bool highlighted_ = false;
};

}  // namespace ui
