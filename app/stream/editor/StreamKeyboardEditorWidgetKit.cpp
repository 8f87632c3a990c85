/*
 * Builds the buttons, labels, images and settings rows of the layout editor in one visual style.
 * The key, mouse, icon and press-mode buttons carry their token or mode in the accessibility
 * identifier and are hooked up through wireEditorControl, so a callback shared by several buttons
 * can tell from the sender which one was used. Settings rows constrain their own contents first;
 * makeSettingsCardWithRows then stacks finished rows in a card and sets their outer edges. The
 * slider thumb and the mode indicators are drawn on first use and shared from then on. Placing a
 * returned view in its parent is left to the caller.
 */
#include "stream/editor/StreamKeyboardEditorWidgetKit.h"

#include <algorithm>

#include "base/OnceFlag.h"
#include "base/Strings.h"
#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "kit/ColorHelpers.h"
#include "kit/Images.h"
#include "stream/overlay/StreamRuntimeImages.h"
#include "ui/view/ImageView.h"
#include "ui/view/Screen.h"

namespace farview {

namespace {

using kit::rgb255;
constexpr gfx::Color kKeyTitle = rgb255(52, 54, 58);
constexpr gfx::Color kSliderBlue = rgb255(58, 123, 252);
constexpr gfx::Color kAccentGreen = rgb255(83, 247, 161);
constexpr gfx::Color kCardColor = rgb255(20, 21, 24);

gfx::Font font(double size, gfx::FontWeight weight) { return gfx::Font::system(size, weight); }

std::shared_ptr<ui::Label> label(const std::string& text, gfx::Color color, gfx::Font labelFont) {
  auto view = std::make_shared<ui::Label>();
  view->setText(text);
  view->setTextColor(color);
  view->setFont(labelFont);
  return view;
}

// Captions wrap to two lines at most and are centred, as they sit under an icon.
std::shared_ptr<ui::Label> captionLabel(const std::string& text, gfx::Color color,
                                        gfx::FontWeight weight) {
  auto view = label(text, color, font(12, weight));
  view->setTextAlignment(gfx::TextAlignment::kCenter);
  view->setNumberOfLines(2);
  return view;
}

double editorScreenScale() { return ui::Screen::mainScreen()->scale(); }

// A row of the settings card: its title (13 medium) on the left.
std::shared_ptr<ui::View> settingsRow(const std::string& title, std::shared_ptr<ui::Label>* out) {
  auto row = std::make_shared<ui::View>();
  auto titleLabel = StreamKeyboardEditorWidgetKit::rowTitleLabel(title);
  // Replaces the 14-point font that rowTitleLabel sets, so titles inside a card are one point
  // smaller than free-standing ones.
  titleLabel->setFont(font(13, gfx::FontWeight::kMedium));
  // The title is added here but gets no constraints, since each kind of row places it differently.
  // It goes back through the out parameter, which must not be null, so that the caller can do so.
  row->addSubview(titleLabel);
  *out = titleLabel;
  return row;
}

}  // namespace

// An empty action leaves the control unwired, so a kit without a given callback still builds
// usable views.
void wireEditorControl(ui::Control& control, const StreamKeyboardEditorControlAction& action,
                       uint32_t event) {
  if (!action) return;
  // The lambda holds its own copy of the action, so the reference passed in need not outlive this
  // call.
  control.addAction([action](ui::Control& sender, const ui::Event*) { action(sender); }, event);
}

std::optional<gfx::Image> StreamKeyboardEditorWidgetKit::bundleImage(std::string_view name) {
  // An empty name means no picture is wanted and skips the lookup; callers get the same nullopt as
  // for an image that isn't found.
  if (name.empty()) return std::nullopt;
  auto image = kit::dy_imgWithName(name, kOverlayBundleName);
  if (!image) return std::nullopt;
  // Original rendering asks for the picture's own colours instead of a tint.
  return image->withRenderingMode(gfx::RenderingMode::kOriginal);
}

// Picks the size by UTF-16 length: "Ctrl" has 4 units and gets 14, "Shift" has 5 and gets 12, and
// 7 or more get 11. A character outside the basic plane counts as two.
double StreamKeyboardEditorWidgetKit::keyboardKeyFontSize(std::string_view title) {
  size_t units = base::utf16Length(title);
  return units <= 4 ? 14 : units <= 6 ? 12 : 11;
}

std::shared_ptr<ui::Button> StreamKeyboardEditorWidgetKit::keyboardKeyButtonWithTitle(
    const std::string& title, const std::string& token,
    StreamKeyboardEditorButtonRegistry& buttonSelectionButtons) const {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setTitle(title);
  // The title keeps one colour in all three states; a press or a selection shows in the background
  // image alone.
  for (unsigned state : {ui::kControlStateNormal, ui::kControlStateHighlighted,
                         ui::kControlStateSelected}) {
    button->setTitleColor(kKeyTitle, state);
  }
  button->setFont(font(keyboardKeyFontSize(title), gfx::FontWeight::kMedium));
  // The length steps are only a first guess at the fit. A title that is still too wide may shrink
  // further, down to 0.72 of its size, which takes 14 points to about 10.
  button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  button->titleLabel()->setMinimumScaleFactor(0.72);
  button->setBackgroundImage(kit::imageWithColor(gfx::Color::kWhite.withAlpha(136 / 255.0)));
  gfx::Image pressed = kit::imageWithColor(rgb255(195, 196, 199, 136 / 255.0));
  button->setBackgroundImage(pressed, ui::kControlStateHighlighted);
  // Selected shares the pressed picture, so a chosen key goes on looking held down.
  button->setBackgroundImage(pressed, ui::kControlStateSelected);
  button->setBackgroundColor(gfx::Color::kClear);
  button->layer()->setCornerRadius(4);
  // The background is an image, so without clipping its square corners would show outside the
  // rounded ones.
  button->setClipsToBounds(true);
  button->setAccessibilityIdentifier(token);
  wireEditorControl(*button, actions_.keyboardKeyButtonTapped, ui::kControlEventTouchUpInside);
  // The registry is keyed by token, so a second button with the same token takes the place of the
  // first.
  buttonSelectionButtons[token] = button;
  return button;
}

std::shared_ptr<ui::View> StreamKeyboardEditorWidgetKit::mouseActionOptionWithTitle(
    const std::string& title, const std::string& token, std::string_view imageName) const {
  auto container = std::make_shared<ui::View>();
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setBackgroundColor(gfx::Color::kClear);
  // Without a picture the button is still built and wired, and keeps its 64-point touch area above
  // the caption.
  if (auto image = bundleImage(imageName)) button->setImage(image);
  button->imageView()->setContentMode(ui::ContentMode::kScaleAspectFit);
  button->setAccessibilityIdentifier(token);
  wireEditorControl(*button, actions_.mouseActionTapped, ui::kControlEventTouchUpInside);
  auto caption = captionLabel(title, gfx::Color::kWhite, gfx::FontWeight::kMedium);
  container->addSubview(button);
  container->addSubview(caption);
  button->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.equalTo(container);
    make.centerX.equalTo(container);
    make.size.equalTo(gfx::Size{64, 64});
  });
  // The caption is tied to the button above and to the container's bottom, so the container's
  // height follows from the content: 64 for the button, 8 for the gap and then the caption's own
  // height.
  caption->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.equalTo(button->anchors().bottom).offset(8);
    make.leading.trailing().bottom().equalTo(container);
  });
  return container;
}

// Unlike the key and mouse buttons, this one takes its action as a parameter, so buttons built
// here can lead to different callbacks.
std::shared_ptr<ui::Button> StreamKeyboardEditorWidgetKit::modeIconButtonWithTitle(
    const std::string& title, std::string_view imageName, const std::string& identifier,
    StreamKeyboardEditorControlAction action, StreamKeyboardEditorButtonRegistry& store) const {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setBackgroundColor(kCardColor);
  button->layer()->setCornerRadius(16);
  button->layer()->setBorderWidth(1);
  button->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.08));
  button->setContentEdgeInsets({12, 8, 10, 8});
  auto icon = std::make_shared<ui::ImageView>(bundleImage(imageName));
  icon->setContentMode(ui::ContentMode::kScaleAspectFit);
  // The icon and caption lie on top of the button; with interaction off, touches on them go to the
  // button instead of stopping there.
  icon->setUserInteractionEnabled(false);
  auto caption =
      captionLabel(title, gfx::Color::kWhite.withAlpha(0.9), gfx::FontWeight::kSemibold);
  caption->setUserInteractionEnabled(false);
  button->addSubview(icon);
  button->addSubview(caption);
  icon->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.equalTo(button).offset(10);
    make.centerX.equalTo(button);
    make.size.equalTo(gfx::Size{40, 40});
  });
  caption->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.leading.equalTo(button).offset(6);
    make.trailing.equalTo(button).offset(-6);
    make.top.equalTo(icon->anchors().bottom).offset(6);
    // The bottom is a limit and not a fixed edge, so a one-line caption keeps its height while a
    // longer one must end 8 points above the button's edge. The caption starts at 10 + 40 + 6 = 56
    // points from the top.
    make.bottom.lessThanOrEqualTo(button).offset(-8);
  });
  button->setAccessibilityIdentifier(identifier);
  wireEditorControl(*button, action, ui::kControlEventTouchUpInside);
  // Buttons without an identifier stay out of the registry, where they would all share the empty
  // key and replace one another.
  if (!identifier.empty()) store[identifier] = button;
  return button;
}

std::shared_ptr<ui::Button> StreamKeyboardEditorWidgetKit::propertyModeButtonWithTitle(
    const std::string& title, const std::string& mode) const {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setTitle(title);
  button->setTitleColor(gfx::Color::kWhite.withAlpha(0.92));
  button->setFont(font(12, gfx::FontWeight::kMedium));
  button->setBackgroundColor(gfx::Color::kClear);
  // The button starts with the unselected ring; nothing in this builder switches it, so whoever
  // tracks the selection has to set the other image.
  button->setImage(propertyModeIndicatorImage(false));
  // The left and right insets cancel out, which moves the ring two points away from the title
  // without changing its size.
  button->setImageEdgeInsets({0, -2, 0, 2});
  button->setAccessibilityIdentifier(mode);
  wireEditorControl(*button, actions_.selectedPressModeTapped, ui::kControlEventTouchUpInside);
  return button;
}

// Sets the looks only. No action and no identifier are attached, so the caller has to wire the
// button itself.
std::shared_ptr<ui::Button> StreamKeyboardEditorWidgetKit::toolbarActionButtonWithTitle(
    const std::string& title, bool accent) {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setTitle(title);
  button->setFont(font(13, gfx::FontWeight::kSemibold));
  button->layer()->setCornerRadius(10);
  button->layer()->setBorderWidth(1);
  if (accent) {
    button->setTitleColor(gfx::Color::fromRGBA(0.04, 0.06, 0.04));
    button->setBackgroundColor(gfx::Color::fromRGBA(0.19, 0.96, 0.57));
    button->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.10));
  } else {
    button->setTitleColor(gfx::Color::kWhite);
    button->setBackgroundColor(gfx::Color::fromWhite(0.15));
    button->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.20));
  }
  return button;
}

std::shared_ptr<ui::Label> StreamKeyboardEditorWidgetKit::settingsSectionTitleLabel(
    const std::string& text) {
  return label(text, gfx::Color::kWhite.withAlpha(0.62), font(12, gfx::FontWeight::kBold));
}

std::shared_ptr<ui::Label> StreamKeyboardEditorWidgetKit::rowTitleLabel(const std::string& text) {
  return label(text, gfx::Color::kWhite.withAlpha(0.9), font(14, gfx::FontWeight::kMedium));
}

// Starts out empty; the caller fills in the text when it knows the value.
std::shared_ptr<ui::Label> StreamKeyboardEditorWidgetKit::valueLabel() {
  return label("", gfx::Color::kWhite.withAlpha(0.86), font(13, gfx::FontWeight::kSemibold));
}

// Switches made here report to one shared callback, which receives the switch as sender. No
// identifier is set, so the caller needs its own way to tell them apart.
std::shared_ptr<ui::Switch> StreamKeyboardEditorWidgetKit::switchControl() const {
  auto toggle = std::make_shared<ui::Switch>();
  toggle->setOnTintColor(kAccentGreen);
  wireEditorControl(*toggle, actions_.settingsSwitchChanged, ui::kControlEventValueChanged);
  return toggle;
}

void StreamKeyboardEditorWidgetKit::styleSegmentControl(ui::SegmentedControl& control) {
  control.setSelectedSegmentTintColor(kAccentGreen);
  control.setTitleTextAttributes({.color = gfx::Color::kWhite}, ui::kControlStateSelected);
  control.setTitleTextAttributes({.color = gfx::Color::kWhite.withAlpha(0.88)},
                                 ui::kControlStateNormal);
  control.setBackgroundColor(gfx::Color::fromWhite(0.16));
}

void StreamKeyboardEditorWidgetKit::styleEditorSlider(ui::Slider& slider) {
  slider.setMinimumTrackTintColor(kSliderBlue);
  slider.setMaximumTrackTintColor(rgb255(47, 48, 54));
  slider.setThumbImage(sliderThumbImage(), ui::kControlStateNormal);
  // The same thumb is set for the highlighted state, so it looks no different while being dragged.
  slider.setThumbImage(sliderThumbImage(), ui::kControlStateHighlighted);
}

// Returns a reference to a static image, which stays valid for the rest of the program. The
// drawing uses the main screen's scale at the time of the first call.
const gfx::Image& StreamKeyboardEditorWidgetKit::sliderThumbImage() {
  static base::OnceFlag once;
  static std::optional<gfx::Image> thumb;
  once.call([] {
    auto drawn = gfx::ImageRenderer({16, 16}, editorScreenScale()).render([](gfx::Context& context) {
      context.setFillColor(gfx::Color::kWhite);
      context.fillEllipse({0, 0, 16, 16});
      context.setStrokeColor(kSliderBlue);
      context.setLineWidth(1.5);
      context.strokeEllipse({0.5, 0.5, 15, 15});
    });
    // A failed drawing is replaced by a plain white image, so the optional has a value by the time
    // it is dereferenced below.
    thumb = drawn ? *drawn : kit::imageWithColor(gfx::Color::kWhite);
  });
  return *thumb;
}

// The first call draws both variants, whichever was asked for: index 0 is the bare ring and index
// 1 the ring with a dot.
const gfx::Image& StreamKeyboardEditorWidgetKit::propertyModeIndicatorImage(bool selected) {
  static base::OnceFlag once;
  static std::optional<gfx::Image> images[2];
  once.call([] {
    for (bool on : {false, true}) {
      auto drawn = gfx::ImageRenderer({14, 14}, editorScreenScale()).render([on](gfx::Context& context) {
        context.setLineWidth(1.5);
        context.setStrokeColor(on ? kSliderBlue : gfx::Color::kWhite.withAlpha(0.45));
        // The 0.75 inset is half the line width, so the stroke's outer edge just touches the
        // 14-point image without being cut: 0.75 + 12.5 + 0.75 = 14.
        context.strokeEllipse({0.75, 0.75, 12.5, 12.5});
        if (on) {
          context.setFillColor(kSliderBlue);
          // The dot is centred in the ring: 4.25 plus half of 5.5 is 7, the middle of the image.
          context.fillEllipse({4.25, 4.25, 5.5, 5.5});
        }
      });
      images[on ? 1 : 0] = drawn ? *drawn : kit::imageWithColor(gfx::Color::kClear);
    }
  });
  return *images[selected ? 1 : 0];
}

std::shared_ptr<ui::View> StreamKeyboardEditorWidgetKit::panelContainer() {
  auto card = std::make_shared<ui::View>();
  card->setBackgroundColor(kCardColor);
  card->layer()->setCornerRadius(14);
  card->layer()->setBorderWidth(1);
  card->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.06));
  return card;
}

// Chains the rows from top to bottom, each top tied to the bottom of the row before it. The card
// gets no height of its own, so each row must bring a height, either fixed or from its contents.
std::shared_ptr<ui::View> StreamKeyboardEditorWidgetKit::makeSettingsCardWithRows(
    const std::vector<std::shared_ptr<ui::View>>& rows) {
  auto card = panelContainer();
  std::shared_ptr<ui::View> previous;
  for (const auto& row : rows) {
    card->addSubview(row);
    row->makeConstraints([&](ui::layout::ConstraintMaker& make) {
      make.leading.trailing().equalTo(card);
      if (previous) {
        make.top.equalTo(previous->anchors().bottom);
      } else {
        make.top.equalTo(card);
      }
    });
    previous = row;
  }
  // Tying the last row to the card's bottom closes the chain and gives the card its height. With
  // no rows there is nothing to tie, and the height stays open.
  if (previous) {
    previous->makeConstraints(
        [&](ui::layout::ConstraintMaker& make) { make.bottom.equalTo(card); });
  }
  // Hairlines go in last, over the top of the lower row.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    // One line per gap: three rows get lines after the first and the second. The loop adds 1 to
    // the index because subtracting 1 from the size of an empty list would wrap to a huge number.
    auto separator = std::make_shared<ui::View>();
    separator->setBackgroundColor(gfx::Color::kWhite.withAlpha(0.14));
    card->addSubview(separator);
    separator->makeConstraints([&](ui::layout::ConstraintMaker& make) {
      make.leading.equalTo(card).offset(14);
      make.trailing.equalTo(card).offset(-14);
      // The line takes the first point of the lower row and no space of its own, so it adds
      // nothing to the card's height.
      make.top.equalTo(rows[i]->anchors().bottom);
      make.height.equalTo(1);
    });
  }
  return card;
}

// No row height is set here; the vertical chain yields it as 14 + title + 8 + 34 + 14, which is 70
// points plus the title's height.
std::shared_ptr<ui::View> StreamKeyboardEditorWidgetKit::makeSettingsCardSegmentRowWithTitle(
    const std::string& title, const std::shared_ptr<ui::View>& control) {
  std::shared_ptr<ui::Label> titleLabel;
  auto row = settingsRow(title, &titleLabel);
  row->addSubview(control);
  titleLabel->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.leading().equalTo(row).offset(14);
    make.trailing.equalTo(row).offset(-14);
  });
  control->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.top.equalTo(titleLabel->anchors().bottom).offset(8);
    make.leading.equalTo(row).offset(14);
    make.trailing.bottom().equalTo(row).offset(-14);
    make.height.equalTo(34);
  });
  return row;
}

std::shared_ptr<ui::View> StreamKeyboardEditorWidgetKit::makeSettingsCardSliderRowWithTitle(
    const std::string& title, const std::shared_ptr<ui::Label>& valueLabel,
    const std::shared_ptr<ui::Slider>& slider) {
  std::shared_ptr<ui::Label> titleLabel;
  auto row = settingsRow(title, &titleLabel);
  row->addSubview(valueLabel);
  row->addSubview(slider);
  row->makeConstraints([&](ui::layout::ConstraintMaker& make) { make.height.equalTo(54); });
  titleLabel->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.leading.equalTo(row).offset(14);
    make.centerY.equalTo(row);
  });
  valueLabel->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.trailing.equalTo(row).offset(-14);
    make.centerY.equalTo(titleLabel);
    // The minimum width holds space for the number, so the slider's end need not shift as short
    // values change. In a 300-point row a 42-point label starts at 244 and the slider ends at 236.
    make.width.greaterThanOrEqualTo(42);
  });
  slider->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.leading.equalTo(titleLabel->anchors().trailing).offset(10);
    make.trailing.equalTo(valueLabel->anchors().leading).offset(-8);
    make.centerY.equalTo(titleLabel);
  });
  return row;
}

std::shared_ptr<ui::View> StreamKeyboardEditorWidgetKit::makeSettingsCardSwitchRowWithTitle(
    const std::string& title, const std::shared_ptr<ui::Switch>& toggle) {
  std::shared_ptr<ui::Label> titleLabel;
  auto row = settingsRow(title, &titleLabel);
  row->addSubview(toggle);
  row->makeConstraints([&](ui::layout::ConstraintMaker& make) { make.height.equalTo(kSettingsRowHeight); });
  titleLabel->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.leading.equalTo(row).offset(14);
    // The title may be shorter than the space but must stop 10 points before the switch, so a long
    // one can't run under it.
    make.trailing.lessThanOrEqualTo(toggle->anchors().leading).offset(-10);
    make.centerY.equalTo(row);
  });
  toggle->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.trailing.equalTo(row).offset(-14);
    make.centerY.equalTo(row);
  });
  return row;
}

std::shared_ptr<ui::View> StreamKeyboardEditorWidgetKit::makeSettingsCardDisclosureRowWithTitle(
    const std::string& title, const std::shared_ptr<ui::Button>& button) {
  std::shared_ptr<ui::Label> titleLabel;
  auto row = settingsRow(title, &titleLabel);
  row->addSubview(button);
  row->makeConstraints([&](ui::layout::ConstraintMaker& make) { make.height.equalTo(kSettingsRowHeight); });
  titleLabel->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.leading.equalTo(row).offset(14);
    make.centerY.equalTo(row);
  });
  // The button fills the row from the title to the right margin at full height, so a tap on the
  // empty space beside its text counts too.
  button->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.leading.equalTo(titleLabel->anchors().trailing).offset(10);
    make.trailing.equalTo(row).offset(-14);
    make.top.bottom().equalTo(row);
  });
  auto chevron = label(">", gfx::Color::kWhite.withAlpha(0.72), font(18, gfx::FontWeight::kRegular));
  // Touches on the arrow have to reach the button it lies on.
  chevron->setUserInteractionEnabled(false);
  gfx::EdgeInsets insets = button->contentEdgeInsets();
  // Keeps the button's content clear of the arrow at its right edge. A right inset of 8 grows to
  // 18, while one of 24 stays, and the other three sides keep what the caller set.
  insets.right = std::max(insets.right, 18.0);
  button->setContentEdgeInsets(insets);
  button->addSubview(chevron);
  chevron->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.trailing.equalTo(button);
    make.centerY.equalTo(button);
  });
  return row;
}

}  // namespace farview
