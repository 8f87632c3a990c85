// One plan's card in the plan library: the name, the delete (or restore) icon, "编辑", and
// either "使用" or the "当前使用" badge. Tapping the card or "使用" applies the plan.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gfx/Color.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "ui/control/Button.h"
#include "ui/view/CollectionViewCell.h"
#include "ui/view/Label.h"


namespace farview {

// The cell keeps no reference to the plan: configureWithPlan copies what is shown into the views,
// so a later change to the plan appears only after another call. Handlers are separate from that
// call and have to be set as well.
class VirtualControlLayoutPlanCardCell : public ui::CollectionViewCell {
 public:
  static constexpr char kReuseIdentifier[] = "VirtualControlLayoutPlanCardCell";

  // What a card shows for a plan.
  struct State {
    // Never empty when it comes from stateForPlan, which substitutes a placeholder for an unnamed
    // plan.
    std::string nameText;
    bool showsBadge = false;
    bool showsUseButton = true;
    bool showsDeleteButton = true;
    gfx::Color borderColor;
    gfx::Color backgroundColor;
    bool operator==(const State&) const = default;
  };
  // Static, so the look of a card can be computed and compared through State's equality without
  // creating a cell.
  static State stateForPlan(const VirtualControlLayoutPlan& plan, bool selected);

  explicit VirtualControlLayoutPlanCardCell(const gfx::Rect& frame = {});

  void configureWithPlan(const VirtualControlLayoutPlan& plan, bool selected);
  void prepareForReuse() override;
  void layoutSubviews() override;

  void setSelectHandler(std::function<void()> handler) { selectHandler_ = std::move(handler); }
  void setEditHandler(std::function<void()> handler) { editHandler_ = std::move(handler); }
  void setDeleteHandler(std::function<void()> handler) { deleteHandler_ = std::move(handler); }

  // The accessors expose the live views; text, colours, visibility and frames set through them
  // last only until the next configure or layout pass overwrites them.
  const std::shared_ptr<ui::Button>& cardButton() const { return cardButton_; }
  const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<ui::View>& actionStackView() const { return actionStackView_; }
  const std::shared_ptr<ui::Button>& deleteButton() const { return deleteButton_; }
  const std::shared_ptr<ui::Button>& editButton() const { return editButton_; }
  const std::shared_ptr<ui::Button>& useButton() const { return useButton_; }
  const std::shared_ptr<ui::Label>& currentBadgeLabel() const { return currentBadgeLabel_; }

  // Does the same as a touch on the card or the use button; without a handler it does nothing.
  void cardTapped();
  void editTapped();
  void deleteTapped();

 private:
  void wireButtonsIfNeeded();

  // Guards against attaching the button actions twice, and is never set back.
  bool wired_ = false;
  std::shared_ptr<ui::Button> cardButton_;
  std::shared_ptr<ui::Label> nameLabel_;
  std::shared_ptr<ui::View> actionStackView_;
  std::shared_ptr<ui::Button> deleteButton_;
  std::shared_ptr<ui::Button> editButton_;
  std::shared_ptr<ui::Button> useButton_;
  std::shared_ptr<ui::Label> currentBadgeLabel_;
  std::function<void()> selectHandler_;
  std::function<void()> editHandler_;
  std::function<void()> deleteHandler_;
};

}  // namespace farview
