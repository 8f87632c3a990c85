// The plan library over the stream: every plan as a card in a one- or two-column grid. From it
// the user applies a plan, creates or edits one in the key-layout editor, deletes a custom plan
// or restores a built-in one, imports plan documents from a picked file and exports the current
// plan through the share sheet. The library never writes plan storage itself: every change goes
// through VirtualControlLayoutStore, and after a change that can alter which plan applies the
// store's current plan goes to `planAppliedHandler`. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"
#include "gfx/Color.h"
#include "kit/AppViewController.h"
#include "stream/editor/VirtualControlLayoutPlanCardCell.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "ui/control/Button.h"
#include "ui/controller/DocumentPickerDelegate.h"
#include "ui/view/CollectionView.h"
#include "ui/view/CollectionViewFlowLayout.h"
#include "ui/view/Label.h"


namespace farview {

class VirtualControlLayoutLibraryViewController : public AppViewController,
                                                  public ui::CollectionViewDataSource,
                                                  public ui::CollectionViewDelegateFlowLayout,
                                                  public ui::DocumentPickerDelegate {
 public:
  using PlanAppliedHandler = std::function<void(std::shared_ptr<VirtualControlLayoutPlan> plan)>;
  using VisibilityHandler = std::function<void(bool visible)>;

  // Outside files larger than this are refused before they are read (the store's import limit).
  static constexpr uintmax_t kMaxImportFileBytes = 8 * 1024 * 1024;
  // Longest cleaned plan name in an export file name, in bytes.
  static constexpr size_t kMaxExportNameBytes = 120;

  // A one-button alert's texts.
  struct AlertText {
    std::string title;
    std::string message;
    bool operator==(const AlertText&) const = default;
  };

  VirtualControlLayoutLibraryViewController();

  // Called with the store's current plan after apply, delete or restore, and a save from the key
  // editor.
  void setPlanAppliedHandler(PlanAppliedHandler handler) {
    planAppliedHandler_ = std::move(handler);
  }
  // Called with true when the key editor is about to cover the library and false when it has
  // gone (once per opening).
  void setLayoutEditorVisibilityHandler(VisibilityHandler handler) {
    layoutEditorVisibilityHandler_ = std::move(handler);
  }
  const VisibilityHandler& layoutEditorVisibilityHandler() const {
    return layoutEditorVisibilityHandler_;
  }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  int navigationBarStyle() const override { return 0; }

  // ---- Rules, without a window ----

  // A card for a grid `width` wide: one column below 820, two from there; 96 high.
  static gfx::Size cardSizeForCollectionWidth(double width);
  // "keyboard-plan-<name>.json" with the name made safe for a file name.
  static std::string exportFileNameForPlanName(std::string_view name);
  // The alert after an import file could not be read (nullopt: it was read but empty).
  static AlertText importReadFailureAlert(const std::optional<base::Error>& error);
  // The alert after the store imported `count` plans, or failed with `error`.
  static AlertText importResultAlert(int64_t count, const std::optional<base::Error>& error,
                                     const std::vector<std::string>& replacedBuiltInNames = {});
  // Reads an outside file as the text of a plan document: only a regular file of at most
  // kMaxImportFileBytes holding UTF-8; anything else is refused without blocking.
  static std::optional<std::string> readImportFile(const std::filesystem::path& path,
                                                   base::Error* error);

  // ---- The screen ----

  void reloadPlans();
  std::shared_ptr<VirtualControlLayoutPlan> planForIdentifier(std::string_view identifier) const;
  void applyPlanIdentifier(const std::string& identifier);
  void editPlanIdentifier(const std::string& identifier);
  void deletePlanIdentifier(const std::string& identifier);
  void pushLayoutEditorForPlan(const std::shared_ptr<VirtualControlLayoutPlan>& plan);
  void setLibraryContentVisible(bool visible);
  void addAction();
  void importAction();
  void exportAction();
  void closeAction();
  void handleImportedDocumentURL(const std::optional<std::filesystem::path>& url);
  std::string exportFileNameForCurrentPlan() const;
  // The "导出失败" alert's message for a failed write: the system's reason, else "导出文件写入失败".
  static std::string exportFailureMessage(const std::string& systemMessage);
  void presentInfoAlertWithTitle(const std::string& title, const std::string& message);

  const std::vector<std::shared_ptr<VirtualControlLayoutPlan>>& plans() const { return plans_; }
  const std::string& selectedPlanIdentifier() const { return selectedPlanIdentifier_; }
  const std::shared_ptr<ui::View>& headerView() const { return headerView_; }
  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Button>& importButton() const { return importButton_; }
  const std::shared_ptr<ui::Button>& exportButton() const { return exportButton_; }
  const std::shared_ptr<ui::Button>& addButton() const { return addButton_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }

  // ---- The grid ----

  size_t numberOfItemsInSection(ui::CollectionView& view, size_t section) override;
  std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(
      ui::CollectionView& view, const ui::IndexPath& indexPath) override;
  std::optional<gfx::Size> sizeForItemAtIndexPath(ui::CollectionView& view,
                                                  const ui::IndexPath& indexPath) override;
  // The grid selects nothing itself; only the cards' buttons act.
  bool shouldSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override {
    return false;
  }

  // ---- The document picker ----

  void documentPickerDidPickDocuments(ui::DocumentPickerViewController& picker,
                                      const std::vector<std::filesystem::path>& urls) override;

 private:
  std::shared_ptr<ui::Button> libraryActionButtonWithTitle(const std::string& title, bool accent);
  void buildUI();
  std::weak_ptr<VirtualControlLayoutLibraryViewController> weakSelf();
  void notifyPlanApplied();
  void endEditorCover();

  std::shared_ptr<ui::View> headerView_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::View> buttonRow_;
  std::shared_ptr<ui::Button> importButton_;
  std::shared_ptr<ui::Button> exportButton_;
  std::shared_ptr<ui::Button> addButton_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout_;
  std::shared_ptr<ui::CollectionView> collectionView_;
  std::vector<std::shared_ptr<VirtualControlLayoutPlan>> plans_;
  std::string selectedPlanIdentifier_;
  PlanAppliedHandler planAppliedHandler_;
  VisibilityHandler layoutEditorVisibilityHandler_;
};

}  // namespace farview
