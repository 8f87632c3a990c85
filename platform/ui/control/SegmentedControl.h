// A row of segments, each a title or an image, of which one is selected. A tap on another segment
// selects it and reports a value change; setting the selection from code reports nothing. A
// momentary control shows no lasting selection and reports every tap.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gfx/AttributedString.h"
#include "gfx/Color.h"
#include "gfx/Image.h"
#include "ui/control/Control.h"

namespace ui {

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;
  static constexpr double kHeight = 32;

  explicit SegmentedControl(const std::vector<std::string>& titles = {});
  explicit SegmentedControl(const std::vector<gfx::Image>& images);

  size_t numberOfSegments() const { return segments_.size(); }
  // Indexes past the end append; the selection follows its segment.
  void insertSegment(const std::string& title, size_t index, bool animated = false);
  void insertSegment(const gfx::Image& image, size_t index, bool animated = false);
  // Removing the selected segment leaves nothing selected.
  void removeSegment(size_t index, bool animated = false);
  void removeAllSegments();

  // A segment shows its title or its image, whichever was set last.
  void setTitle(const std::string& title, size_t index);
  std::optional<std::string> titleForSegment(size_t index) const;
  void setImage(const gfx::Image& image, size_t index);
  std::optional<gfx::Image> imageForSegment(size_t index) const;
  // 0 shares the width left by the segments with a width of their own equally.
  void setWidth(double width, size_t index);
  double widthForSegment(size_t index) const;
  void setEnabledForSegment(bool enabled, size_t index);
  bool isEnabledForSegment(size_t index) const;

  int selectedSegmentIndex() const { return selected_; }
  // kNoSegment, or an index out of range, selects nothing.
  void setSelectedSegmentIndex(int index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool momentary);

  // The selected segment's backing; white unless set.
  std::optional<gfx::Color> selectedSegmentTintColor() const { return selectedTint_; }
  void setSelectedSegmentTintColor(std::optional<gfx::Color> color);
  // Title font and colour per state (normal, selected, highlighted, disabled); a state without
  // its own takes the normal state's, whose defaults are the system font of 13 and black.
  void setTitleTextAttributes(const gfx::TextAttributes& attributes,
                              unsigned state = kControlStateNormal);
  gfx::TextAttributes titleTextAttributesForState(unsigned state) const;

  // Frame of a segment in bounds coordinates.
  gfx::Rect rectForSegment(size_t index) const;
  // The segment under a point in bounds coordinates, or kNoSegment.
  int segmentAtPoint(gfx::Point point) const;

  gfx::Size intrinsicContentSize() const override;
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
  void stateDidChange() override { setNeedsDisplay(); }
  void tintColorDidChange() override { setNeedsDisplay(); }

  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;

 private:
  using Item = std::variant<std::string, gfx::Image>;
  struct Segment {
    Item content;
    double width = 0;
    bool enabled = true;
  };
  void insert(Item content, size_t index);
  void changed();
  gfx::Size contentSize(const Segment& segment) const;
  std::vector<double> segmentWidths(double total) const;
  unsigned segmentState(size_t index) const;

  std::vector<Segment> segments_;
  int selected_ = kNoSegment;
  bool momentary_ = false;
  int highlighted_ = kNoSegment;
  std::optional<gfx::Color> selectedTint_;
  std::map<unsigned, gfx::TextAttributes> titleAttributes_;
};

}  // namespace ui
