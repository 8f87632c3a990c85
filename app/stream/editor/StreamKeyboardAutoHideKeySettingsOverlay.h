// The key editor's sheet for choosing which controls hide with auto-hide: a dimmed layer over the
// whole editor holding a panel with a title, "×", a line of explanation, a scrolling list of one
// row per visible control (its name and a switch) and "确定".
//
// The views are made on the first showing, on the root view given, and kept; the rows are made
// again at every showing from the items given, so they always show the current flags. A row's
// switch reports the row's own item: two controls may share an identifier (one of them hidden), so
// looking the item up by the switch's identifier could write the wrong one. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream/editor/StreamKeyboardEditorWidgetKit.h"
#include "stream/plans/VirtualControlItem.h"
#include "ui/view/ScrollView.h"
#include "ui/view/StackView.h"

namespace farview {

struct StreamKeyboardAutoHideKeySettingsOverlayActions {
  // The row's name for a control identifier (the editor's display-name rules). When empty the
  // identifier itself is shown.
  std::function<std::string(std::string_view identifier)> displayName;
  // "×" and "确定": the overlay has already hidden itself when these run (each may be empty).
  std::function<void()> closeTapped;
  std::function<void()> confirmTapped;
  // A row's switch changed: `item` is that row's own item, `on` the switch's new state. The
  // overlay does not write the item itself; the editor does, and refreshes what depends on it.
  std::function<void(const std::shared_ptr<VirtualControlItem>& item, bool on)> keyToggled;
};

class StreamKeyboardAutoHideKeySettingsOverlay {
 public:
  // Nothing is built yet. `kit` makes the row switches and must outlive the overlay; `rootView`
  // is the editor's root view, which the overlay fills once built.
  StreamKeyboardAutoHideKeySettingsOverlay(const std::shared_ptr<ui::View>& rootView,
                                           const StreamKeyboardEditorWidgetKit& kit,
                                           StreamKeyboardAutoHideKeySettingsOverlayActions actions);

  // Builds the views on the first call (hidden); later calls do nothing.
  void buildIfNeeded();
  // Replaces every row with one per item, in order; with no item the empty label shows instead.
  // Builds first when needed.
  void rebuildItems(const VirtualControlItemList& visibleItems);
  // Builds if needed, rebuilds the rows from `visibleItems`, shows the overlay in front of
  // everything else on the root view.
  void show(const VirtualControlItemList& visibleItems);
  // Hides the overlay; it stays built.
  void hide();
  bool isBuilt() const { return overlayView_ != nullptr; }
  bool isShown() const;

  // The views, all null until built.
  const std::shared_ptr<ui::View>& overlayView() const { return overlayView_; }
  const std::shared_ptr<ui::View>& panelView() const { return panelView_; }
  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<ui::Label>& subtitleLabel() const { return subtitleLabel_; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
  const std::shared_ptr<ui::Label>& emptyLabel() const { return emptyLabel_; }
  const std::shared_ptr<ui::StackView>& itemsStack() const { return itemsStack_; }
  const std::shared_ptr<ui::Button>& confirmButton() const { return confirmButton_; }

  // The rows of the last rebuild, in order.
  struct Row {
    std::shared_ptr<ui::View> view;
    std::shared_ptr<ui::Label> nameLabel;
    std::shared_ptr<ui::Switch> toggle;
    std::shared_ptr<VirtualControlItem> item;
  };
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::weak_ptr<ui::View> rootView_;
  const StreamKeyboardEditorWidgetKit& kit_;
  StreamKeyboardAutoHideKeySettingsOverlayActions actions_;

  std::shared_ptr<ui::View> overlayView_;
  std::shared_ptr<ui::View> panelView_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<ui::Label> subtitleLabel_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::View> contentView_;
  std::shared_ptr<ui::Label> emptyLabel_;
  std::shared_ptr<ui::StackView> itemsStack_;
  std::shared_ptr<ui::Button> confirmButton_;
  std::vector<Row> rows_;
};

}  // namespace farview
