/*
 * Edits, lays out and draws one line of text. The committed text lives in text_ as UTF-16, and
 * what an input method is still composing is kept apart in composition_ until it is committed.
 * Typing, deleting and committing pass through replace, which asks the delegate, moves the caret
 * and reports the change; setText skips both the question and the report. Drawing, caret placement
 * and scrolling all start from display(), fontScaleFor and textOrigin, so they agree on where each
 * character lies. Beginning and ending follow a fixed order: ask the delegate, change the
 * responder, update editing_, then notify.
 */
#include "ui/control/TextField.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "base/NotificationCenter.h"
#include "base/Strings.h"
#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "gfx/Path.h"
#include "gfx/TextLayout.h"
#include "ui/control/Button.h"
#include "ui/event/Touch.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

constexpr char16_t kBullet = u'\u2022';
constexpr double kClearButtonSide = 19;
constexpr double kClearButtonMargin = 5;
constexpr double kCaretWidth = 2;
// The lowest shrink factor, which applies even when the minimum font size is 0.
constexpr double kFieldSmallestScale = 0.05;
const gfx::Color kPlaceholderColor = gfx::Color::fromRGBA(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.3);

// The space kept free on each side of the text, not the sum of both.
double horizontalPadding(TextBorderStyle style) {
  switch (style) {
    case TextBorderStyle::kNone:
      return 0;
    case TextBorderStyle::kLine:
    case TextBorderStyle::kBezel:
      return 2;
    case TextBorderStyle::kRoundedRect:
      return 7;
  }
  return 0;
}

// Character (grapheme cluster) boundaries of a UTF-16 text, so that edits and the caret never
// split an emoji, a combined letter or a surrogate pair.
class Graphemes {
 public:
  // Keeps a reference to `text` and gives ICU a read-only view of the same buffer, so the string
  // must outlive this object and stay unchanged while it is used.
  explicit Graphemes(const std::u16string& text) : chars_(text), size_(text.size()) {
    UErrorCode status = U_ZERO_ERROR;
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator_.reset();
    if (iterator_) {
      text_ = icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
      iterator_->setText(text_);
    }
  }

  // The boundary at `position`, or the nearest one before it.
  size_t atOrBefore(size_t position) const {
    position = codePointStart(position);
    if (!iterator_ || position == 0 || position == size_) return position;
    auto p = static_cast<int32_t>(position);
    if (iterator_->isBoundary(p)) return position;
    // preceding returns -1 when there is no earlier boundary; max turns that into the start of the
    // text.
    return static_cast<size_t>(std::max(0, iterator_->preceding(p)));
  }
  // Where a backward delete from `position` has to start. For an e followed by a combining accent,
  // before(2) is 0, so both units go together.
  size_t before(size_t position) const {
    position = codePointStart(position);
    if (position == 0) return 0;
    if (!iterator_) return position - 1;
    return static_cast<size_t>(std::max(0, iterator_->preceding(static_cast<int32_t>(position))));
  }
  // How many characters begin before `position`.
  size_t countBefore(size_t position) const {
    size_t count = 0;
    for (size_t p = 0; p < std::min(position, size_); p = after(p)) ++count;
    return count;
  }
  // Moves forward until it reaches the end of the text; the loops in countBefore and placeCaretAt
  // need that to finish.
  size_t after(size_t position) const {
    if (position >= size_) return size_;
    if (!iterator_) return position + 1;
    int32_t next = iterator_->following(static_cast<int32_t>(position));
    return next == icu::BreakIterator::DONE ? size_ : static_cast<size_t>(next);
  }

 private:
  // ICU moves an offset inside a surrogate pair forward or back on its own; settle it first.
  size_t codePointStart(size_t position) const {
    // The two masks recognise the second and first half of a surrogate pair. In a text holding
    // only D83D DE00, position 1 becomes 0, while 0 and 2 stay.
    position = std::min(position, size_);
    if (position > 0 && position < size_ && (chars_[position] & 0xFC00) == 0xDC00 &&
        (chars_[position - 1] & 0xFC00) == 0xD800) {
      --position;
    }
    return position;
  }

  const std::u16string& chars_;
  size_t size_;
  icu::UnicodeString text_;
  std::unique_ptr<icu::BreakIterator> iterator_;
};

// Keeps the field to a single line: setText, insertText and setMarkedText all filter through here,
// so "a\r\nb" becomes "ab".
std::u16string withoutLineBreaks(std::u16string text) {
  std::erase_if(text, [](char16_t c) { return c == u'\n' || c == u'\r'; });
  return text;
}

// Rendered on first use and then shared by all fields.
const gfx::Image& clearButtonImage() {
  static const gfx::Image image =
      *gfx::ImageRenderer({kClearButtonSide, kClearButtonSide}, 3).render([](gfx::Context& c) {
        c.setFillColor(gfx::Color::fromWhite(0.55, 0.7));
        c.fillEllipse({1, 1, 17, 17});
        c.setStrokeColor(gfx::Color::kWhite);
        c.setLineWidth(1.6);
        c.setLineCap(gfx::LineCap::kRound);
        gfx::Path cross;
        cross.moveTo({6.5, 6.5});
        cross.lineTo({12.5, 12.5});
        cross.moveTo({12.5, 6.5});
        cross.lineTo({6.5, 12.5});
        c.strokePath(cross);
      });
  return image;
}

}  // namespace

TextField::TextField(const gfx::Rect& frame) : Control(frame) {
  // The text is placed from the bounds, so a new size needs a fresh drawing rather than a
  // stretched one.
  setContentMode(ContentMode::kRedraw);
  setContentVerticalAlignment(ContentVerticalAlignment::kCenter);
  clearButton_ = std::make_shared<Button>(ButtonType::kCustom);
  clearButton_->setImage(clearButtonImage());
  // layoutSubviews decides from then on whether it shows.
  clearButton_->setHidden(true);
  clearButton_->addAction([this](Control&, const Event*) { clearTapped(); },
                          kControlEventTouchUpInside);
  addSubview(clearButton_);
}

TextField::~TextField() = default;

std::string TextField::text() const { return base::fromUtf16(text_); }

// Ends a composition without committing it and puts the caret at the end. It calls contentChanged,
// not textChanged, so neither the editing event nor the notification is sent.
void TextField::setText(const std::string& text) {
  std::u16string value = withoutLineBreaks(base::toUtf16(text));
  // Screens set their fields again on every refresh; the same text with the caret already at
  // its end changes nothing to redraw or measure.
  if (value == text_ && !composition_ && selection_ == TextRange{text_.size(), 0}) return;
  text_ = std::move(value);
  composition_.reset();
  selection_ = {text_.size(), 0};
  contentChanged();
}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  attributedPlaceholder_.reset();
  setNeedsDisplay();
}

// The plain text is copied as well, because draw looks at placeholder_ to decide whether there is
// anything to show.
void TextField::setAttributedPlaceholder(std::optional<gfx::AttributedString> placeholder) {
  attributedPlaceholder_ = std::move(placeholder);
  placeholder_ = attributedPlaceholder_ ? attributedPlaceholder_->text() : std::string();
  setNeedsDisplay();
}

void TextField::setFont(const gfx::Font& font) {
  font_ = font;
  contentChanged();
}

void TextField::setTextColor(const gfx::Color& color) {
  if (color == textColor_) return;
  textColor_ = color;
  setNeedsDisplay();
}

void TextField::setTextAlignment(gfx::TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

// The style sets the padding and the extra height, so layout and intrinsic size change along with
// the drawing.
void TextField::setBorderStyle(TextBorderStyle style) {
  borderStyle_ = style;
  contentChanged();
}

void TextField::setAdjustsFontSizeToFitWidth(bool adjusts) {
  adjustsFontSize_ = adjusts;
  setNeedsDisplay();
}

void TextField::setMinimumFontSize(double size) {
  minimumFontSize_ = std::max(0.0, size);
  setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
  secure_ = secure;
  setNeedsDisplay();
}

// When secure, shows one bullet per character rather than per UTF-16 unit, so an emoji made of
// several units counts once. Text still being composed is not part of the result.
std::string TextField::displayedText() const {
  if (!secure_) return base::fromUtf16(text_);
  return base::fromUtf16(std::u16string(Graphemes(text_).countBefore(text_.size()), kBullet));
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
  if (mode == clearButtonMode_) return;
  clearButtonMode_ = mode;
  contentChanged();
}

void TextField::setLeftView(const std::shared_ptr<View>& view) {
  // The old view may have been moved to another parent since; it is removed only while it is still
  // a child of this field.
  if (leftView_ && leftView_->superview().get() == this) leftView_->removeFromSuperview();
  leftView_ = view;
  if (leftView_) addSubview(leftView_);
  contentChanged();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
  leftViewMode_ = mode;
  contentChanged();
}

void TextField::setRightView(const std::shared_ptr<View>& view) {
  if (rightView_ && rightView_->superview().get() == this) rightView_->removeFromSuperview();
  rightView_ = view;
  if (rightView_) addSubview(rightView_);
  contentChanged();
}

void TextField::setRightViewMode(TextFieldViewMode mode) {
  rightViewMode_ = mode;
  contentChanged();
}

// Ending the editing goes through the usual path, so the delegate is asked here too.
void TextField::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  if (!enabled && editing_) resignFirstResponder();
}

// Clamps the range to the text and moves both ends back to character boundaries. In a text of five
// plain letters, {2, 10} becomes {2, 3}.
void TextField::setSelectedRange(TextRange range) {
  Graphemes graphemes(text_);
  size_t start = graphemes.atOrBefore(range.location);
  // If end() comes out below the location, as when the sum wraps round, the selection is empty at
  // the location.
  size_t end = graphemes.atOrBefore(std::max(range.location, range.end()));
  end = std::max(start, end);
  selection_ = {start, end - start};
  setNeedsDisplay();
}

void TextField::selectAll() { setSelectedRange({0, text_.size()}); }

std::vector<KeyCommand> TextField::keyCommands() {
  if (!editing_) return {};
  // The commands are handed to the caller and may outlive the field, so they hold it weakly.
  std::weak_ptr<Responder> weak = weak_from_this();
  auto selectAllOf = [weak](const KeyCommand&) {
    if (auto self = std::static_pointer_cast<TextField>(weak.lock())) self->selectAll();
  };
  return {KeyCommand("a", kKeyModifierControl, selectAllOf),
          KeyCommand("a", kKeyModifierCommand, selectAllOf)};
}

// Refreshes everything that depends on the content, without telling anyone. Layout is included
// because the clear button comes and goes with the text.
void TextField::contentChanged() {
  setNeedsDisplay();
  setNeedsLayout();
  invalidateIntrinsicContentSize();
}

// The pointer is made a TextField pointer before its type is dropped, since a void pointer can
// only be cast back to the type it came from. The second branch serves a field that no shared_ptr
// holds.
void TextField::postNotification(const char* name) {
  // The object points at the field itself, so that observers can cast it back.
  if (auto self = std::static_pointer_cast<TextField>(weak_from_this().lock())) {
    base::NotificationCenter::defaultCenter().post(name, std::shared_ptr<void>(self));
  } else {
    base::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(this));
  }
}

// The reporting version of contentChanged, for edits that go through replace and for the clear
// button.
void TextField::textChanged() {
  contentChanged();
  sendActionsForControlEvents(kControlEventEditingChanged);
  postNotification(kTextDidChangeNotification);
}

// Replaces part of the committed text if the delegate agrees, and leaves the caret after the new
// text. The range counts UTF-16 units and is clamped before the delegate sees it: in a text of
// five units, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}. On false nothing has changed or
// been redrawn, so a caller that has just dropped a composition must refresh the field itself.
bool TextField::replace(TextRange range, const std::u16string& replacement) {
  size_t start = std::min(range.location, text_.size());
  size_t end = std::clamp(range.end(), start, text_.size());
  range = {start, end - start};
  auto self = weak_from_this().lock();  // the delegate may let go of the field
  if (auto d = delegate();
      d && !d->shouldChangeCharactersInRange(*this, range, base::fromUtf16(replacement))) {
    return false;
  }
  text_.replace(range.location, range.length, replacement);
  selection_ = {range.location + replacement.size(), 0};
  textChanged();
  return true;
}

void TextField::insertText(const std::string& text) {
  // Only a lone line break counts as the return key; breaks within longer text are filtered out
  // below.
  if (text == "\n" || text == "\r" || text == "\r\n") {
    // Committed first, so that the delegate and the actions for return find the finished text.
    if (composition_) unmarkText();
    handleReturn();
    return;
  }
  std::u16string inserted = withoutLineBreaks(base::toUtf16(text));
  if (composition_) {
    // The input method's final choice replaces what it composed.
    TextRange range = composition_->replaced;
    // Cleared after its range is copied and before replace runs, so that the callbacks no longer
    // see a composition.
    composition_.reset();
    if (!replace(range, inserted)) contentChanged();
    return;
  }
  replace(selection_, inserted);
}

void TextField::deleteBackward() {
  if (composition_) {
    // Within a composition only the marked text shrinks. text_ is untouched, so the delegate is
    // not asked and no change is reported.
    std::u16string& marked = composition_->marked;
    size_t end = std::min(composition_->selection.end(), marked.size());
    if (composition_->selection.length == 0) {
      size_t start = Graphemes(marked).before(end);
      marked.erase(start, end - start);
      composition_->selection = {start, 0};
    } else {
      marked.erase(composition_->selection.location, composition_->selection.length);
      composition_->selection.length = 0;
    }
    // A composition is never kept empty. Dropping it brings back the text it stood over, since
    // that was never removed from text_.
    if (marked.empty()) composition_.reset();
    contentChanged();
    return;
  }
  if (selection_.length > 0) {
    replace(selection_, u"");
    return;
  }
  if (selection_.location == 0) return;
  size_t start = Graphemes(text_).before(selection_.location);
  replace({start, selection_.location - start}, u"");
}

// The delegate can stop everything that follows. Otherwise the exit event is sent, and the field
// gives up editing only if some action was registered for that event.
void TextField::handleReturn() {
  auto self = weak_from_this().lock();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
  bool exits = (allControlEvents() & kControlEventEditingDidEndOnExit) != 0;
  sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
  // An action may already have ended the editing, hence the second condition.
  if (exits && editing_) resignFirstResponder();
}

// Shows text the input method has not settled yet. `selectedRange` counts within the marked text,
// not within the field. An empty string cancels the composition, and the text it covered shows
// again.
void TextField::setMarkedText(const std::string& markedText, TextRange selectedRange) {
  std::u16string marked = withoutLineBreaks(base::toUtf16(markedText));
  if (marked.empty()) {
    composition_.reset();
    contentChanged();
    return;
  }
  // The first call fixes which part of the text is covered; later calls change only the marked
  // text. With "el" selected in "hello", marking "x" shows "hxlo" while text_ remains "hello".
  if (!composition_) composition_ = Composition{selection_, {}, {}};
  Graphemes graphemes(marked);
  size_t start = graphemes.atOrBefore(selectedRange.location);
  size_t end = std::max(start, graphemes.atOrBefore(selectedRange.end()));
  // Moved only now, because `graphemes` reads this string for the two positions above.
  composition_->marked = std::move(marked);
  composition_->selection = {start, end - start};
  contentChanged();
}

// Commits the composed text as it stands. The composition is taken out before replace runs; if the
// delegate refuses, the field is redrawn with its earlier text.
void TextField::unmarkText() {
  if (!composition_) return;
  Composition composition = std::move(*composition_);
  composition_.reset();
  if (!replace(composition.replaced, composition.marked)) contentChanged();
}

std::string TextField::markedText() const {
  return composition_ ? base::fromUtf16(composition_->marked) : std::string();
}

// The part of text_ that the composition covers, not the extent of the marked text on screen. Its
// length is 0 when composing began at a plain caret.
std::optional<TextRange> TextField::markedTextRange() const {
  if (!composition_) return std::nullopt;
  return composition_->replaced;
}

// Calling this on a field that is already being edited succeeds without asking or notifying again.
// A field outside a window refuses.
bool TextField::becomeFirstResponder() {
  if (editing_ && isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  auto self = weak_from_this().lock();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!Responder::becomeFirstResponder()) return false;
  // Set before the callbacks below, so that they find the field editing with its caret at the end.
  editing_ = true;
  selection_ = {text_.size(), 0};
  contentChanged();
  // Fetched again rather than reused, since the delegate may have changed during the calls above.
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  postNotification(kTextDidBeginEditingNotification);
  return true;
}

// A refusal, by the delegate or by the responder chain, leaves the field editing.
bool TextField::resignFirstResponder() {
  if (!editing_) return Responder::resignFirstResponder();
  auto self = weak_from_this().lock();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  if (!Responder::resignFirstResponder()) return false;
  finishEditing();
  return true;
}

// Shared by a normal resign and by removal from the window. The composition is committed while
// editing_ is still true, so its change is reported before the end of editing.
void TextField::finishEditing() {
  if (!editing_) return;
  // What was being composed is kept, as the user last saw it.
  unmarkText();
  editing_ = false;
  contentChanged();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  postNotification(kTextDidEndEditingNotification);
}

void TextField::willMoveToWindow(const std::shared_ptr<Window>& newWindow) {
  Control::willMoveToWindow(newWindow);
  if (editing_ && newWindow != window()) {
    auto self = weak_from_this().lock();
    // Calls the base version directly: the field is leaving its window, so the delegate gets no
    // chance to refuse.
    Responder::resignFirstResponder();
    finishEditing();
  }
}

bool TextField::showsView(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::kNever:
      return false;
    case TextFieldViewMode::kWhileEditing:
      return editing_;
    case TextFieldViewMode::kUnlessEditing:
      return !editing_;
    case TextFieldViewMode::kAlways:
      return true;
  }
  return false;
}

bool TextField::showsClearButton() const {
  // Looks at committed text only, and stays hidden during a composition.
  return !text_.empty() && !composition_ && showsView(clearButtonMode_);
}

// Starts editing first if needed, and clears nothing when that is refused. The text is emptied
// without replace, so the delegate gets the question about clearing instead of the one about
// changing characters.
void TextField::clearTapped() {
  auto self = weak_from_this().lock();
  if (!editing_ && !becomeFirstResponder()) return;
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
  composition_.reset();
  text_.clear();
  selection_ = {0, 0};
  textChanged();
}

gfx::Rect TextField::borderRectForBounds(const gfx::Rect& bounds) const { return bounds; }

// The view keeps its own size and is centred vertically, so one taller than the field sticks out
// equally above and below.
gfx::Rect TextField::leftViewRectForBounds(const gfx::Rect& bounds) const {
  if (!leftView_) return {bounds.minX(), bounds.midY(), 0, 0};
  gfx::Size size = leftView_->bounds().size;
  return {bounds.minX(), bounds.midY() - size.height / 2, size.width, size.height};
}

gfx::Rect TextField::rightViewRectForBounds(const gfx::Rect& bounds) const {
  if (!rightView_) return {bounds.maxX(), bounds.midY(), 0, 0};
  gfx::Size size = rightView_->bounds().size;
  return {bounds.maxX() - size.width, bounds.midY() - size.height / 2, size.width, size.height};
}

// Sits 5 points from the right edge, or directly against a visible right view. In a field 200 wide
// it spans 176 to 195; beside a right view 30 wide, 151 to 170.
gfx::Rect TextField::clearButtonRectForBounds(const gfx::Rect& bounds) const {
  double right = bounds.maxX() - kClearButtonMargin;
  if (rightView_ && showsView(rightViewMode_)) right = rightViewRectForBounds(bounds).minX();
  return {right - kClearButtonSide, bounds.midY() - kClearButtonSide / 2, kClearButtonSide,
          kClearButtonSide};
}

// Side views and the clear button take the place of the padding rather than adding to it. A
// rounded field 200 wide with its clear button showing gives the text 7 to 176; a left view 20
// wide would move the start to 20.
gfx::Rect TextField::textRectForBounds(const gfx::Rect& bounds) const {
  double pad = horizontalPadding(borderStyle_);
  double left = bounds.minX() + pad;
  double right = bounds.maxX() - pad;
  if (leftView_ && showsView(leftViewMode_)) {
    left = std::max(left, leftViewRectForBounds(bounds).maxX());
  }
  if (rightView_ && showsView(rightViewMode_)) {
    right = std::min(right, rightViewRectForBounds(bounds).minX());
  }
  if (showsClearButton()) right = std::min(right, clearButtonRectForBounds(bounds).minX());
  // The width stops at 0 when the side views leave no room.
  return {left, bounds.minY(), std::max(0.0, right - left), bounds.height()};
}

gfx::Rect TextField::editingRectForBounds(const gfx::Rect& bounds) const {
  return textRectForBounds(bounds);
}

gfx::Rect TextField::placeholderRectForBounds(const gfx::Rect& bounds) const {
  return textRectForBounds(bounds);
}

void TextField::layoutSubviews() {
  const gfx::Rect& b = bounds();
  clearButton_->setHidden(!showsClearButton());
  clearButton_->setFrame(clearButtonRectForBounds(b));
  if (leftView_) {
    leftView_->setHidden(!showsView(leftViewMode_));
    leftView_->setFrame(leftViewRectForBounds(b));
  }
  if (rightView_) {
    rightView_->setHidden(!showsView(rightViewMode_));
    rightView_->setFrame(rightViewRectForBounds(b));
  }
}

// Here the side views are added on top of the padding. The clear button and any composition are
// not counted. With a rounded border, a line height of 17.4 gives 18 + 13 = 31.
gfx::Size TextField::intrinsicContentSize() const {
  gfx::Size text = gfx::TextLayout::measure(gfx::AttributedString(displayedText()),
                                            {INFINITY, 1, font_, textColor_});
  double width = std::ceil(text.width) + 2 * horizontalPadding(borderStyle_);
  if (leftView_ && showsView(leftViewMode_)) width += leftView_->bounds().width();
  if (rightView_ && showsView(rightViewMode_)) width += rightView_->bounds().width();
  double extra = borderStyle_ == TextBorderStyle::kRoundedRect ? 13
                 : borderStyle_ == TextBorderStyle::kNone      ? 0
                                                               : 4;
  return {width, std::ceil(font_.lineHeight()) + extra};
}

// Turns a position in text_ into one in the displayed text. They differ only in a secure field,
// where a character of any length is a single bullet: after a letter and a two-unit emoji,
// position 3 becomes 2.
size_t TextField::displayPosition(size_t position) const {
  position = std::min(position, text_.size());
  return secure_ ? Graphemes(text_).countBefore(position) : position;
}

// Builds what is drawn: the text with any composition put in place, the marked range within it,
// and the caret, all as positions in that shown text.
TextField::Display TextField::display() const {
  std::u16string shown = secure_ ? base::toUtf16(displayedText()) : text_;
  if (!composition_) {
    return {std::move(shown), {0, 0}, displayPosition(selection_.end())};
  }
  // The covered range refers to text_, so it is converted before it is used on a string that may
  // consist of bullets.
  size_t start = displayPosition(composition_->replaced.location);
  size_t end = displayPosition(composition_->replaced.end());
  shown.replace(start, end - start, composition_->marked);
  return {std::move(shown),
          {start, composition_->marked.size()},
          start + std::min(composition_->selection.end(), composition_->marked.size())};
}

// The width of the first `units` units, which is also how far from the text's origin a caret at
// that position stands. Each call lays the text out again, at the same scaled font that draw uses.
double TextField::widthOf(const std::u16string& text, size_t units, double scale) const {
  if (units == 0 || text.empty()) return 0;
  gfx::TextLayoutOptions options;
  options.font = font_.withSize(font_.pointSize() * scale);
  return gfx::TextLayout(base::fromUtf16(text.substr(0, units)), options).size().width;
}

double TextField::fontScaleFor(const std::u16string& text, double width) const {
  if (!adjustsFontSize_ || text.empty() || width <= 0) return 1;
  double natural = widthOf(text, text.size(), 1);
  if (natural <= width) return 1;
  // With a 20-point font and a minimum of 10 the floor is 0.5. A minimum at or above the font's
  // own size means no shrinking.
  double floor = std::max(minimumFontSize_ / font_.pointSize(), kFieldSmallestScale);
  if (floor >= 1) return 1;
  // The plain ratio is a first guess: 200 points of text in 150 gives 0.75. Width need not follow
  // font size exactly, so the loop takes off 0.01 at a time until the text fits or the floor is
  // reached. At the floor it may still be too wide, and textOrigin then scrolls it.
  double k = std::max(floor, width / natural);
  while (k > floor && widthOf(text, text.size(), k) > width) k = std::max(floor, k - 0.01);
  return k;
}

// The x at which the text starts. Alignment matters only while the text fits; text that is too
// long shows its beginning unless it is being edited.
double TextField::textOrigin(const Display& shown, const gfx::Rect& rect, double scale) const {
  double width = widthOf(shown.text, shown.text.size(), scale);
  if (width <= rect.width()) {
    switch (alignment_) {
      case gfx::TextAlignment::kCenter:
        return rect.midX() - width / 2;
      case gfx::TextAlignment::kRight:
        return rect.maxX() - width;
      default:
        return rect.minX();
    }
  }
  if (!editing_) return rect.minX();
  // Scrolled just far enough to keep the caret inside.
  double caret = widthOf(shown.text, shown.caret, scale);
  // Worked out afresh from the caret, with no stored scroll position. In a rect 100 wide, a caret
  // 130 into the text moves the origin 32 to the left, so the caret lands at 98.
  return rect.minX() - std::max(0.0, caret + kCaretWidth - rect.width());
}

// Repeats the rect, scale and origin steps that draw uses while editing; a change to one must be
// made in the other, or the reported caret leaves the drawn one.
gfx::Rect TextField::caretRectForPosition(size_t position) const {
  gfx::Rect rect = editingRectForBounds(bounds());
  Display shown = display();
  double scale = fontScaleFor(shown.text, rect.width());
  double origin = textOrigin(shown, rect, scale);
  double x = origin + widthOf(shown.text, displayPosition(position), scale);
  double height = std::ceil(font_.lineHeight() * scale);
  return {x - kCaretWidth / 2, rect.midY() - height / 2, kCaretWidth, height};
}

void TextField::placeCaretAt(gfx::Point point) {
  // While composing, the input method owns the caret.
  if (composition_) return;
  gfx::Rect rect = editingRectForBounds(bounds());
  Display shown = display();
  double scale = fontScaleFor(shown.text, rect.width());
  double origin = textOrigin(shown, rect, scale);
  Graphemes graphemes(text_);
  size_t best = 0;
  double bestDistance = INFINITY;
  // Measures each character boundary, and tests for the end only after measuring, so that the
  // position behind the last character can win too. With boundaries at 0, 10 and 20, a tap at 14
  // picks 10; a tie at 15 keeps the earlier one.
  for (size_t p = 0;; p = graphemes.after(p)) {
    double x = origin + widthOf(shown.text, displayPosition(p), scale);
    double distance = std::abs(x - point.x);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = p;
    }
    if (p >= text_.size()) break;
  }
  selection_ = {best, 0};
  setNeedsDisplay();
}

void TextField::touchesEnded(const Touches& touches, const Event& event) {
  bool wasTracking = isTracking();
  // Read before the base class handles the touch, as is the tracking state.
  gfx::Point location = touches.empty() ? gfx::Point{} : touches.front()->locationInView(this);
  Control::touchesEnded(touches, event);
  if (!wasTracking || isTracking() || !bounds().contains(location)) return;
  // The tap that starts editing leaves the caret at the end; only later taps place it.
  if (!editing_) {
    becomeFirstResponder();
  } else {
    placeCaretAt(location);
  }
}

void TextField::draw(gfx::Context& context, const gfx::Rect& /*rect*/) {
  const gfx::Rect b = borderRectForBounds(bounds());
  switch (borderStyle_) {
    case TextBorderStyle::kNone:
      break;
    case TextBorderStyle::kLine:
      context.setStrokeColor(gfx::Color::kBlack);
      context.setLineWidth(1);
      // The line is centred on its path, so moving it in by half its width keeps all of it within
      // the bounds.
      context.strokeRect(b.insetBy(0.5, 0.5));
      break;
    case TextBorderStyle::kBezel:
      context.setStrokeColor(gfx::Color::kGray);
      context.setLineWidth(1);
      context.strokeRect(b.insetBy(0.5, 0.5));
      break;
    case TextBorderStyle::kRoundedRect:
      context.setFillColor(gfx::Color::kWhite);
      context.fillPath(gfx::Path::roundedRect(b, 5));
      context.setStrokeColor(gfx::Color::fromWhite(0.8));
      context.setLineWidth(0.5);
      context.strokePath(gfx::Path::roundedRect(b.insetBy(0.25, 0.25), 5));
      break;
  }

  Display shown = display();
  bool showCaret = editing_ && isFirstResponder();
  // Composed text counts as shown, so the placeholder disappears with the first marked character.
  if (shown.text.empty()) {
    gfx::Rect rect = placeholderRectForBounds(bounds());
    if (!placeholder_.empty()) {
      gfx::TextLayoutOptions options;
      options.maxWidth = std::max(1.0, rect.width());
      options.maxLines = 1;
      options.font = font_;
      options.color = kPlaceholderColor;
      gfx::AttributedString text =
          attributedPlaceholder_.value_or(gfx::AttributedString(placeholder_));
      // Applied to an attributed placeholder as well, so that it follows the field's alignment and
      // is cut off with an ellipsis.
      text.setParagraphStyle({alignment_, gfx::LineBreakMode::kTruncateTail, 0});
      gfx::TextLayout layout(text, options);
      context.save();
      context.clipToRect(rect);
      context.drawText(layout, {rect.minX(), rect.midY() - layout.size().height / 2});
      context.restore();
    }
    if (showCaret) {
      double height = std::ceil(font_.lineHeight());
      // There is no text to measure here, so the caret's place follows from the alignment alone.
      double x = alignment_ == gfx::TextAlignment::kCenter  ? rect.midX()
                 : alignment_ == gfx::TextAlignment::kRight ? rect.maxX() - kCaretWidth
                                                            : rect.minX();
      context.setFillColor(tintColor());
      context.fillRect({x, rect.midY() - height / 2, kCaretWidth, height});
    }
    return;
  }

  gfx::Rect rect = editing_ ? editingRectForBounds(bounds()) : textRectForBounds(bounds());
  double scale = fontScaleFor(shown.text, rect.width());
  double origin = textOrigin(shown, rect, scale);
  gfx::TextLayoutOptions options;
  options.font = font_.withSize(font_.pointSize() * scale);
  options.color = textColor_;
  gfx::TextLayout layout(base::fromUtf16(shown.text), options);
  double top = rect.midY() - layout.size().height / 2;

  context.save();
  context.clipToRect(rect);
  // Painted before the text, so that the highlight lies beneath the letters.
  if (showCaret && selection_.length > 0 && !composition_) {
    double from = origin + widthOf(shown.text, displayPosition(selection_.location), scale);
    double to = origin + widthOf(shown.text, displayPosition(selection_.end()), scale);
    context.setFillColor(tintColor().withAlpha(0.25));
    context.fillRect({from, top, to - from, layout.size().height});
  }
  context.drawText(layout, {origin, top});
  if (shown.marked.length > 0) {
    // Composed text is underlined until the input method commits it.
    double from = origin + widthOf(shown.text, shown.marked.location, scale);
    double to = origin + widthOf(shown.text, shown.marked.end(), scale);
    double y = top + layout.firstBaseline() + 2;
    context.setFillColor(textColor_);
    context.fillRect({from, y, to - from, 1});
  }
  // A selected range hides the caret, except during a composition: selection_ may then still hold
  // the covered range, while the caret belongs to the marked text.
  if (showCaret && (selection_.length == 0 || composition_)) {
    double x = origin + widthOf(shown.text, shown.caret, scale);
    context.setFillColor(tintColor());
    context.fillRect({x - kCaretWidth / 2, top, kCaretWidth, layout.size().height});
  }
  context.restore();
}

}  // namespace ui
