/*
 * Shows the stored control plans as a grid of cards under a header with import, export, new and
 * close buttons. The plan store holds the truth, while the controller keeps a copy of the plan
 * list and the selected identifier that must be refreshed after the store changes, before the
 * cards are redrawn. Buttons, cards and dialogs call back through weak references, and cards pass
 * a plan identifier rather than an index, so a late callback finds either the right plan or
 * nothing. Editing hides the library's own view while the editor is presented over it, and saving
 * or dismissing has to bring it back. Changes go to the store first; the applied-plan handler runs
 * only after the store has accepted them.
 */
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/AtomicFile.h"
#include "base/Container.h"
#include "base/Strings.h"
#include "gfx/Font.h"
#include "kit/ColorHelpers.h"
#include "stream/editor/PlanSaveFailureAlert.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "ui/controller/ActivityViewController.h"
#include "ui/controller/AlertController.h"
#include "ui/controller/DocumentPickerViewController.h"
#include "ui/controller/NavigationController.h"

namespace farview {
namespace {

using Store = VirtualControlLayoutStore;

using kit::rgb255;

constexpr double kSideInset = 24;
// Half of this, 34, is the offset below the safe area at which the title and the buttons are
// centred, so the two values must change together.
constexpr double kHeaderHeightBelowSafeTop = 68;
constexpr double kHeaderButtonHeight = 36;
constexpr double kHeaderButtonSpacing = 12;
constexpr double kTwoColumnWidth = 820;
// Floor for the width used in card sizing, so a grid not yet laid out (width 0) still yields a
// positive card size.
constexpr double kMinimumGridWidth = 320;
constexpr double kCardHeight = 96;
constexpr double kInteritemSpacing = 16;

void logReason(const std::string& what) {
  // The text is passed as an argument and not as the format, so a percent sign in a file name is
  // printed as it stands.
  std::fprintf(stderr, "[VirtualControlLayoutLibrary] %s\n", what.c_str());
}

// Characters a file name cannot hold on one system or another, and every control character (a
// NUL would cut the path short).
bool isFileNameUnsafe(char c) {
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
      // otherwise be negative, count as control characters and turn a Chinese name into
      // underscores.
      return static_cast<unsigned char>(c) < 0x20;
  }
}

// Strips underscores at both ends only: "__a_b__" gives "a_b". Text made of nothing but
// underscores gives an empty string, which the export name code relies on to fall back to its
// default.
std::string trimUnderscores(const std::string& text) {
  const size_t first = text.find_first_not_of('_');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of('_');
  return text.substr(first, last - first + 1);
}

// The longest prefix of whole grapheme clusters that takes at most `maxBytes` bytes.
std::string capAtGraphemeBoundary(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // A UTF-16 unit takes at least one byte in UTF-8, so more than maxBytes units can never fit.
  // With a limit of 100 and 200 Chinese characters of 3 bytes each, units starts at 100 and the
  // cut is 300 bytes; the next guess is 100 * 100 / 300 = 33 units, or 99 bytes, which fits. The
  // unit count falls on each pass, so the loop ends.
  size_t units = std::min(base::utf16Length(text), maxBytes);
  std::string cut = base::truncateUtf16(text, units);
  while (cut.size() > maxBytes && units > 0) {
    // Shrink in proportion first, then a unit at a time near the end.
    const size_t proportional = units * maxBytes / cut.size();
    units = proportional < units ? proportional : units - 1;
    cut = base::truncateUtf16(text, units);
  }
  return cut;
}

}  // namespace

VirtualControlLayoutLibraryViewController::VirtualControlLayoutLibraryViewController() = default;

std::weak_ptr<VirtualControlLayoutLibraryViewController>
VirtualControlLayoutLibraryViewController::weakSelf() {
  // shared_from_this needs the controller to be owned by a shared_ptr already, so this cannot be
  // called from the constructor.
  return std::static_pointer_cast<VirtualControlLayoutLibraryViewController>(shared_from_this());
}

// ---- Rules ----

gfx::Size VirtualControlLayoutLibraryViewController::cardSizeForCollectionWidth(double width) {
  // A width of 852 gives two columns of (852 - 16) / 2 = 418, while 800 gives one card of 800.
  // Rounding down keeps two cards and their gap within the row: at 853 each card is still 418,
  // taking 852 in all.
  const double w = std::max(width, kMinimumGridWidth);
  if (w >= kTwoColumnWidth) return gfx::Size(std::floor((w - kInteritemSpacing) / 2), kCardHeight);
  return gfx::Size(std::floor(w), kCardHeight);
}

std::string VirtualControlLayoutLibraryViewController::exportFileNameForPlanName(
    std::string_view planName) {
  std::string name = base::trim(planName);
  if (name.empty()) name = "plan";
  for (char& c : name) {
    if (isFileNameUnsafe(c)) c = '_';
  }
  // Trimmed before the cap so that leading underscores do not use up the byte budget, and again
  // after it because the cut may fall just behind an underscore.
  name = trimUnderscores(capAtGraphemeBoundary(trimUnderscores(name), kMaxExportNameBytes));
  if (name.empty()) name = "plan";
  return "keyboard-plan-" + name + ".json";
}

VirtualControlLayoutLibraryViewController::AlertText
VirtualControlLayoutLibraryViewController::importReadFailureAlert(
    const std::optional<base::Error>& error) {
  // Only an error with a message of its own is shown. The system reasons that readImportFile meets
  // go to the log and arrive here blank, so the user sees the general text for them.
  return {"导入失败", error && !error->message.empty() ? error->message : "无法读取方案文件"};
}

VirtualControlLayoutLibraryViewController::AlertText
VirtualControlLayoutLibraryViewController::importResultAlert(
    int64_t count, const std::optional<base::Error>& error,
    const std::vector<std::string>& replacedBuiltInNames) {
  // Success needs both a positive count and no error; a count of 2 together with an error is still
  // reported as a failure. A count of 0 without a message ends in the text saying that no plan was
  // recognised.
  if (count > 0 && !error) {
    std::string message = count == 1 ? std::string("已导入 1 个方案")
                                     : "已导入 " + std::to_string(count) + " 个方案";
    // A plan carrying a built-in plan's identity replaces that plan's layout and adds no card:
    // say so, and how to undo it.
    if (!replacedBuiltInNames.empty()) {
      std::string names;
      for (const std::string& name : replacedBuiltInNames) {
        // The separator goes before every name but the first, so two names read “A”、“B”.
        names += (names.empty() ? "" : "、") + ("“" + name + "”");
      }
      message += "\n已替换内置方案" + names + "，可用“恢复默认”还原";
    }
    return {"导入成功", message};
  }
  return {"导入失败",
          error && !error->message.empty() ? error->message : "没有识别到可导入的方案"};
}

std::optional<std::string> VirtualControlLayoutLibraryViewController::readImportFile(
    const std::filesystem::path& path, base::Error* error) {
  // Logs the precise reason but hands back a blank error, which makes the alert fall back to its
  // general wording.
  auto fail = [&](const std::string& reason) -> std::optional<std::string> {
    logReason("import of " + base::logExcerpt(path.string()) + " refused: " + reason);
    if (error) *error = base::Error{};
    return std::nullopt;
  };
  // Unlike the other refusals, this one fills in a message, because the size limit is something
  // the user can act on.
  auto tooLarge = [&](uintmax_t size) -> std::optional<std::string> {
    logReason("import of " + base::logExcerpt(path.string()) + " refused: " +
              std::to_string(size) + " bytes");
    if (error) {
      *error = base::Error{Store::kErrorDomain, Store::kErrorImportTooLarge, "导入内容超出限制"};
    }
    return std::nullopt;
  };
  // Looked at before opening: a FIFO or a device would block or never end.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  // Refuses an oversized file before reading any of it. A file of exactly the limit is accepted,
  // here and in the read loop.
  if (static_cast<uintmax_t>(info.st_size) > kMaxImportFileBytes) return tooLarge(info.st_size);

  // Non-blocking in case the path was swapped for something else since; checked again on the
  // descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  // Closes the descriptor on every return below, including the early refusals.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Overwrites the earlier result with facts about the file actually opened, since the path may by
  // now lead elsewhere.
  if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");

  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (got == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (text.size() + static_cast<size_t>(got) > kMaxImportFileBytes) {
      return tooLarge(text.size() + static_cast<size_t>(got));
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  if (!base::isValidUtf8(text)) return fail("not UTF-8 text");
  return text;
}

// ---- The screen ----

std::shared_ptr<ui::Button> VirtualControlLayoutLibraryViewController::libraryActionButtonWithTitle(
    const std::string& title, bool accent) {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  // Half of the 36 point button height, which gives the buttons fully rounded ends.
  button->layer()->setCornerRadius(18);
  button->layer()->setBorderWidth(1);
  button->setFont(gfx::Font::system(15, gfx::FontWeight::kSemibold));
  button->setContentEdgeInsets(gfx::EdgeInsets(0, 22, 0, 22));
  button->setTitle(title);
  if (accent) {
    button->setBackgroundColor(rgb255(3, 255, 145));
    button->layer()->setBorderColor(gfx::Color::fromWhite(1, 0.35));
    button->setTitleColor(rgb255(10, 0, 0));
  } else {
    button->setBackgroundColor(rgb255(42, 44, 51));
    button->layer()->setBorderColor(rgb255(69, 71, 81));
    button->setTitleColor(gfx::Color::kWhite);
  }
  return button;
}

void VirtualControlLayoutLibraryViewController::viewDidLoad() {
  AppViewController::viewDidLoad();
  if (auto navigation = navigationController()) {
    // Hiding the library only changes the alpha of its own view, so the navigation view around it
    // must be transparent too, or its background would still cover what lies beneath.
    navigation->view()->setBackgroundColor(gfx::Color::kClear);
    navigation->view()->setOpaque(false);
  }
  view()->setBackgroundColor(rgb255(38, 39, 46));
  view()->setAccessibilityIdentifier("virtualControlLayoutLibrary.page");
  // The views come first because reloadPlans redraws the grid only if it already exists.
  buildUI();
  reloadPlans();
}

void VirtualControlLayoutLibraryViewController::viewWillAppear(bool animated) {
  AppViewController::viewWillAppear(animated);
  // Read again each time the screen appears, since the store may have changed while it was away.
  reloadPlans();
}

void VirtualControlLayoutLibraryViewController::buildUI() {
  headerView_ = std::make_shared<ui::View>();
  headerView_->setBackgroundColor(rgb255(18, 19, 22));
  view()->addSubview(headerView_);

  titleLabel_ = std::make_shared<ui::Label>();
  titleLabel_->setText("操控方案");
  titleLabel_->setTextColor(gfx::Color::kWhite);
  titleLabel_->setFont(gfx::Font::system(24, gfx::FontWeight::kBold));
  headerView_->addSubview(titleLabel_);

  buttonRow_ = std::make_shared<ui::View>();
  headerView_->addSubview(buttonRow_);
  // The controller owns the buttons, so a strong reference in their actions would form a cycle and
  // keep it alive for good.
  const std::weak_ptr<VirtualControlLayoutLibraryViewController> weak = weakSelf();
  auto make = [&](const std::string& title, bool accent, const char* identifier,
                  void (VirtualControlLayoutLibraryViewController::*action)()) {
    auto button = libraryActionButtonWithTitle(title, accent);
    button->setAccessibilityIdentifier(identifier);
    // This handler outlives buildUI and therefore copies the weak reference and the member
    // pointer, whereas the surrounding helper may capture by reference because it is used only
    // within this call.
    button->addAction(
        [weak, action](ui::Control&, const ui::Event*) {
          if (auto self = weak.lock()) (self.get()->*action)();
        },
        ui::kControlEventTouchUpInside);
    buttonRow_->addSubview(button);
    return button;
  };
  importButton_ = make("导入", false, "plans.import",
                       &VirtualControlLayoutLibraryViewController::importAction);
  exportButton_ = make("导出当前", false, "plans.export",
                       &VirtualControlLayoutLibraryViewController::exportAction);
  addButton_ =
      make("新建", true, "plans.add", &VirtualControlLayoutLibraryViewController::addAction);
  closeButton_ = make("关闭", false, "plans.close",
                      &VirtualControlLayoutLibraryViewController::closeAction);

  flowLayout_ = std::make_shared<ui::CollectionViewFlowLayout>();
  flowLayout_->setMinimumLineSpacing(18);
  // The same constant that cardSizeForCollectionWidth subtracts; if the two differed, a pair of
  // cards might no longer fit side by side.
  flowLayout_->setMinimumInteritemSpacing(kInteritemSpacing);
  flowLayout_->setSectionInset(gfx::EdgeInsets());
  // An odd card out stays in its column.
  flowLayout_->setAlignsLastLineWithColumns(true);
  collectionView_ = std::make_shared<ui::CollectionView>(gfx::Rect(), flowLayout_);
  collectionView_->setBackgroundColor(gfx::Color::kClear);
  collectionView_->setAlwaysBounceVertical(true);
  collectionView_->registerCellClass<VirtualControlLayoutPlanCardCell>(
      VirtualControlLayoutPlanCardCell::kReuseIdentifier);
  auto self = weak.lock();
  collectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
  collectionView_->setDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
  view()->addSubview(collectionView_);
}

void VirtualControlLayoutLibraryViewController::viewDidLayoutSubviews() {
  AppViewController::viewDidLayoutSubviews();
  const gfx::Rect bounds = view()->bounds();
  const gfx::EdgeInsets safe = view()->safeAreaInsets();
  // The header runs up under the status bar.
  const double headerBottom = safe.top + kHeaderHeightBelowSafeTop;
  headerView_->setFrame(gfx::Rect(0, 0, bounds.width(), headerBottom));
  const double centreY = safe.top + 34;

  // Buttons are placed from the left in the row's own coordinates, then the row is set against the
  // right edge. Widths of 70, 100, 70 and 70 leave x at 358; without the last gap the row is 346
  // wide and, in a view 852 wide, starts at 852 - 24 - 346 = 482.
  double x = 0;
  for (const auto& button : {importButton_, exportButton_, addButton_, closeButton_}) {
    const double width = std::ceil(button->intrinsicContentSize().width);
    button->setFrame(gfx::Rect(x, 0, width, kHeaderButtonHeight));
    x += width + kHeaderButtonSpacing;
  }
  const double rowWidth = std::max(0.0, x - kHeaderButtonSpacing);
  buttonRow_->setFrame(gfx::Rect(bounds.width() - kSideInset - rowWidth,
                                 centreY - kHeaderButtonHeight / 2, rowWidth,
                                 kHeaderButtonHeight));

  const double titleHeight = std::ceil(titleLabel_->intrinsicContentSize().height);
  const double titleWidth = std::ceil(titleLabel_->intrinsicContentSize().width);
  // Uses the row's frame, so the row must be placed first. The title stops 12 points short of the
  // buttons and shrinks to zero width, never below, when there is no room.
  titleLabel_->setFrame(gfx::Rect(kSideInset, centreY - titleHeight / 2,
                                  std::min(titleWidth, std::max(0.0, buttonRow_->frame().minX() -
                                                                         kSideInset - 12)),
                                  titleHeight));

  const double gridTop = headerBottom + 16;
  const double gridBottom = bounds.height() - safe.bottom - 20;
  const gfx::Rect grid(kSideInset, gridTop, std::max(0.0, bounds.width() - 2 * kSideInset),
                       std::max(0.0, gridBottom - gridTop));
  // Card sizes depend on the grid's width, so a new size makes the old layout stale. The
  // comparison has to come before setFrame, after which the two sizes would be equal.
  if (grid.size != collectionView_->frame().size) flowLayout_->invalidateLayout();
  collectionView_->setFrame(grid);
}

void VirtualControlLayoutLibraryViewController::reloadPlans() {
  const auto all = Store::allPlans();
  // Filled before the selection is checked, because planForIdentifier searches this list.
  plans_.assign(all.begin(), all.end());
  selectedPlanIdentifier_ = Store::selectedPlanIdentifier();
  // A stored selection that names no listed plan (one deleted while another service was current)
  // would leave no card marked, though the store applies its current plan: mark that one.
  if (selectedPlanIdentifier_.empty() || !planForIdentifier(selectedPlanIdentifier_)) {
    selectedPlanIdentifier_ = Store::currentPlan()->identifier();
  }
  // Null until buildUI has run, so the plans can be refreshed before the view is loaded.
  if (collectionView_) collectionView_->reloadData();
}

// Returns null for an identifier that is no longer listed, which callers treat as nothing to do.
std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutLibraryViewController::planForIdentifier(
    std::string_view identifier) const {
  for (const auto& plan : plans_) {
    if (plan->identifier() == identifier) return plan;
  }
  return nullptr;
}

void VirtualControlLayoutLibraryViewController::notifyPlanApplied() {
  // Hands over the plan the store regards as current, not the one a card names, so the handler
  // follows what was really stored.
  if (planAppliedHandler_) planAppliedHandler_(Store::currentPlan());
}

void VirtualControlLayoutLibraryViewController::applyPlanIdentifier(const std::string& identifier) {
  if (identifier.empty()) return;
  if (!Store::selectPlanIdentifier(identifier)) {
    // Not stored: the cards stay as the store has them, and the user is told why.
    present(makeSaveFailedAlert(kSettingSaveFailedMessage), true);
    return;
  }
  // Changed only once the store has accepted the choice. The list itself is the same, so redrawing
  // the cards is enough to move the mark. Choosing the plan already marked still runs the handler.
  selectedPlanIdentifier_ = identifier;
  if (collectionView_) collectionView_->reloadData();
  notifyPlanApplied();
}

void VirtualControlLayoutLibraryViewController::editPlanIdentifier(const std::string& identifier) {
  if (auto plan = planForIdentifier(identifier)) pushLayoutEditorForPlan(plan);
}

void VirtualControlLayoutLibraryViewController::addAction() {
  // Exists only in memory until the editor's save handler stores it, so leaving the editor without
  // saving adds no card.
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier(StreamKeyboardGeneratedIdentifier());
  plan->setReadOnly(false);
  plan->setName("");
  plan->setControlItems(VirtualControlItemList{});
  pushLayoutEditorForPlan(plan);
}

void VirtualControlLayoutLibraryViewController::setLibraryContentVisible(bool visible) {
  // The view is made transparent rather than removed because it is still the one presenting the
  // editor. Touches are switched off along with it and must be restored with it.
  view()->setAlpha(visible ? 1 : 0);
  view()->setUserInteractionEnabled(visible);
}

// Undoes what pushLayoutEditorForPlan did to the library and its visibility handler. Both ways out
// of the editor, saving and dismissing, must reach this, or the library would stay invisible.
void VirtualControlLayoutLibraryViewController::endEditorCover() {
  setLibraryContentVisible(true);
  if (layoutEditorVisibilityHandler_) layoutEditorVisibilityHandler_(false);
}

void VirtualControlLayoutLibraryViewController::pushLayoutEditorForPlan(
    const std::shared_ptr<VirtualControlLayoutPlan>& plan) {
  if (!plan) return;
  auto editor = std::make_shared<StreamKeyboardLayoutEditorViewController>(plan.get());
  editor->setCloseAfterSave(false);  // the library takes the editor away itself
  if (layoutEditorVisibilityHandler_) layoutEditorVisibilityHandler_(true);

  const std::weak_ptr<VirtualControlLayoutLibraryViewController> weak = weakSelf();
  // The returned value tells the editor whether the plan was stored. If the library is already
  // gone, nothing is stored and the answer is false.
  editor->setSaveHandler([weak](std::shared_ptr<VirtualControlLayoutPlan> saved) {
    auto self = weak.lock();
    if (!self || !saved) return false;
    // Nothing stored: the editor stays open with its edits and says so.
    if (!Store::upsertPlan(saved.get(), true)) return false;
    self->reloadPlans();
    self->notifyPlanApplied();
    if (self->presentedViewController()) {
      // The library is shown again in the completion, once the editor has gone, so the two are not
      // seen on top of each other.
      self->dismiss(true, [weak] {
        if (auto library = weak.lock()) library->endEditorCover();
      });
    } else {
      // Nothing to take away: the library must not stay invisible and untouchable.
      self->endEditorCover();
    }
    return true;
  });
  editor->setDismissHandler([weak] {
    if (auto self = weak.lock()) self->endEditorCover();
  });

  auto navigation = std::make_shared<ui::NavigationController>(editor);
  navigation->setNavigationBarHidden(true);
  // Presented over the full screen with clear backgrounds, so that what lies under the hidden
  // library stays visible behind the editor.
  navigation->setModalPresentationStyle(ui::ModalPresentationStyle::kOverFullScreen);
  navigation->view()->setBackgroundColor(gfx::Color::kClear);
  navigation->view()->setOpaque(false);
  setLibraryContentVisible(false);
  present(navigation, true);
}

void VirtualControlLayoutLibraryViewController::deletePlanIdentifier(const std::string& identifier) {
  auto plan = planForIdentifier(identifier);
  if (!plan) return;
  // A read-only plan is a built-in one: the store call below is the same for both kinds, but for a
  // built-in plan it means going back to the original layout, so the wording changes.
  const bool builtIn = plan->isReadOnly();
  // The name goes in as text, never as a format.
  auto alert = std::make_shared<ui::AlertController>(
      builtIn ? "恢复默认方案" : "删除方案",
      builtIn ? "确认恢复“" + plan->name() + "”的内置布局？" : "确认删除“" + plan->name() + "”？",
      ui::AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::kCancel));
  const std::weak_ptr<VirtualControlLayoutLibraryViewController> weak = weakSelf();
  // Captures the identifier and not the plan, since the list may be reloaded while the question is
  // open.
  alert->addAction(std::make_shared<ui::AlertAction>(
      builtIn ? "恢复默认" : "删除", ui::AlertActionStyle::kDestructive,
      [weak, identifier](ui::AlertAction&) {
        auto self = weak.lock();
        if (!self) return;
        if (!Store::deletePlanIdentifier(identifier)) {
          // Made before anything else reads the store: it says the reason of the refused write.
          auto failed = makeSaveFailedAlert(kPlanSaveFailedMessage);
          self->reloadPlans();
          self->present(failed, true);
          return;
        }
        self->reloadPlans();
        // Runs even when the deleted plan was not the selected one; the handler is then given the
        // same current plan again.
        self->notifyPlanApplied();
      }));
  present(alert, true);
}

void VirtualControlLayoutLibraryViewController::importAction() {
  // The last type is a broad one, so files not labelled as JSON or text can be picked as well. The
  // content is judged later, by readImportFile and the store.
  auto picker = std::make_shared<ui::DocumentPickerViewController>(
      std::vector<std::string>{"public.json", "public.text", "public.data"});
  picker->setDelegate(std::static_pointer_cast<ui::DocumentPickerDelegate>(weakSelf().lock()));
  picker->setModalPresentationStyle(ui::ModalPresentationStyle::kFullScreen);
  present(picker, true);
}

void VirtualControlLayoutLibraryViewController::documentPickerDidPickDocuments(
    ui::DocumentPickerViewController&, const std::vector<std::filesystem::path>& urls) {
  // One file is imported at a time: further picks are ignored, and an empty list does nothing.
  if (!urls.empty()) handleImportedDocumentURL(urls.front());
}

void VirtualControlLayoutLibraryViewController::handleImportedDocumentURL(
    const std::optional<std::filesystem::path>& url) {
  if (!url) return;
  base::Error readError;
  const std::optional<std::string> text = readImportFile(*url, &readError);
  // An empty file is read without error yet holds no plan, so it is treated as unreadable. As
  // readError was not filled in that case, no error is passed on and the general text is used.
  if (!text || text->empty()) {
    const AlertText alert = importReadFailureAlert(
        text ? std::nullopt : std::optional<base::Error>(readError));
    presentInfoAlertWithTitle(alert.title, alert.message);
    return;
  }
  base::Error importError;
  std::vector<std::string> replacedBuiltIns;
  const int64_t count = Store::importPlansFromJSONString(*text, &importError, &replacedBuiltIns);
  std::optional<base::Error> error;
  // A filled domain marks a real error even when some plans were counted. With a count of 0 and a
  // blank error, importResultAlert supplies its own text.
  if (count <= 0 || !importError.domain.empty()) error = importError;
  if (count > 0 && !error) reloadPlans();
  const AlertText alert = importResultAlert(count, error, replacedBuiltIns);
  presentInfoAlertWithTitle(alert.title, alert.message);
}

std::string VirtualControlLayoutLibraryViewController::exportFileNameForCurrentPlan() const {
  return exportFileNameForPlanName(Store::currentPlan()->name());
}

void VirtualControlLayoutLibraryViewController::exportAction() {
  base::Error error;
  const std::optional<std::string> text = Store::exportCurrentPlanJSONString(&error);
  if (!text || text->empty()) {
    presentInfoAlertWithTitle(
        "导出失败", !text && !error.message.empty() ? error.message : "当前方案暂时无法导出");
    return;
  }
  const std::filesystem::path path =
      base::Container::temporaryDirectory() / exportFileNameForCurrentPlan();
  std::string writeError;
  if (!base::writeFileAtomically(path, *text, &writeError)) {
    logReason("export to " + base::logExcerpt(path.string()) + " failed: " + writeError);
    presentInfoAlertWithTitle("导出失败", exportFailureMessage(writeError));
    return;
  }
  // The platform has no popover, so the sheet is not anchored to the export button. The file
  // stays in the temporary folder.
  auto sheet = std::make_shared<ui::ActivityViewController>(
      std::vector<ui::ActivityItem>{ui::ActivityItem::file(path)});
  // The sheet writes into the folder the user picks: its failure and its success are said here.
  const std::weak_ptr<VirtualControlLayoutLibraryViewController> weak = weakSelf();
  sheet->setCompletionHandler([weak](const ui::ActivityViewController::Outcome& outcome) {
    auto self = weak.lock();
    if (!self) return;
    // There are three outcomes: finished, failed with a reason, and closed by the user without
    // either, which needs no message.
    if (outcome.completed) {
      // An alert, not a toast: toasts show under the library.
      self->presentInfoAlertWithTitle("导出成功", "已导出到 " + outcome.folder.string());
    } else if (!outcome.error.empty()) {
      self->presentInfoAlertWithTitle("导出失败", exportFailureMessage(outcome.error));
    }
  });
  present(sheet, true);
}

std::string VirtualControlLayoutLibraryViewController::exportFailureMessage(
    const std::string& systemMessage) {
  // The reason as the system words it, without the path of the temporary file it was writing.
  const size_t colon = systemMessage.rfind(": ");
  const std::string reason =
      colon == std::string::npos ? systemMessage : systemMessage.substr(colon + 2);
  return reason.empty() ? "导出文件写入失败" : reason;
}

void VirtualControlLayoutLibraryViewController::closeAction() {
  // Presented inside a navigation controller: that is what goes.
  std::shared_ptr<ui::ViewController> presented = navigationController();
  if (!presented) presented = weakSelf().lock();
  presented->dismiss(true);
}

void VirtualControlLayoutLibraryViewController::presentInfoAlertWithTitle(
    const std::string& title, const std::string& message) {
  auto alert =
      std::make_shared<ui::AlertController>(title, message, ui::AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<ui::AlertAction>("知道了", ui::AlertActionStyle::kDefault));
  present(alert, true);
}

// ---- The grid ----

size_t VirtualControlLayoutLibraryViewController::numberOfItemsInSection(ui::CollectionView&,
                                                                         size_t) {
  return plans_.size();
}

std::shared_ptr<ui::CollectionViewCell>
VirtualControlLayoutLibraryViewController::cellForItemAtIndexPath(
    ui::CollectionView& view, const ui::IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<VirtualControlLayoutPlanCardCell>(
      view.dequeueReusableCell(VirtualControlLayoutPlanCardCell::kReuseIdentifier, indexPath));
  // The grid needs a cell in any case, so an index past the end of the list gets one without a
  // plan instead of reading out of range.
  if (indexPath.item >= plans_.size()) return cell;
  const auto& plan = plans_[indexPath.item];
  cell->configureWithPlan(*plan, plan->identifier() == selectedPlanIdentifier_);
  const std::weak_ptr<VirtualControlLayoutLibraryViewController> weak = weakSelf();
  const std::string identifier = plan->identifier();
  // Ties one of the three card actions, which share a signature, to this card's identifier. Both
  // captures are copies, so the handlers stay valid after plans_ has been replaced.
  auto call = [weak, identifier](void (VirtualControlLayoutLibraryViewController::*action)(
                  const std::string&)) {
    return [weak, identifier, action] {
      if (auto self = weak.lock()) (self.get()->*action)(identifier);
    };
  };
  // Set on every pass because cells are reused: a handler left from earlier would act on the plan
  // the cell showed before.
  cell->setSelectHandler(call(&VirtualControlLayoutLibraryViewController::applyPlanIdentifier));
  cell->setEditHandler(call(&VirtualControlLayoutLibraryViewController::editPlanIdentifier));
  cell->setDeleteHandler(call(&VirtualControlLayoutLibraryViewController::deletePlanIdentifier));
  return cell;
}

std::optional<gfx::Size> VirtualControlLayoutLibraryViewController::sizeForItemAtIndexPath(
    ui::CollectionView& view, const ui::IndexPath&) {
  // All cards share one size, so the index is ignored. The width is the grid's current one, which
  // is why viewDidLayoutSubviews invalidates the layout when it changes.
  return cardSizeForCollectionWidth(view.bounds().width());
}

}  // namespace farview
