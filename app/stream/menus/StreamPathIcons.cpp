/*
 * Turns short path strings into the icon images of the two menus. A string goes through the shared
 * parser to become a gfx::Path, which an ImageRenderer callback fills or strokes into a bitmap at
 * a given number of pixels per point. The settings icons share one fill-only helper, while the
 * quick menu's glyphs are drawn step by step because they need strokes as well. The drawing
 * functions that take a scale keep nothing; the cached getters call them once and hold the results
 * in function-local statics. Those statics read the main screen's scale on first use, so a later
 * change of scale does not redraw them.
 */
#include "stream/menus/StreamPathIcons.h"

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "stream/input/AndroidPath.h"
#include "ui/view/Screen.h"

namespace farview {

namespace stream_icon_paths {

// Two small monitors side by side: each a rounded frame with its neck and foot as one outline,
// and the screen as a second subpath that the even-odd rule leaves hollow.
const std::string_view kSwitchScreenMonitors =
    "M1.121,0.857L5.387,0.857C5.669,0.857 5.897,1.085 5.897,1.367L5.897,5.341"
    "C5.897,5.623 5.669,5.851 5.387,5.851L3.809,5.851L3.809,6.695L4.896,6.695"
    "C5.116,6.695 5.294,6.873 5.294,7.093C5.294,7.313 5.116,7.491 4.896,7.491L1.612,7.491"
    "C1.392,7.491 1.214,7.313 1.214,7.093C1.214,6.873 1.392,6.695 1.612,6.695L2.699,6.695"
    "L2.699,5.851L1.121,5.851C0.839,5.851 0.611,5.623 0.611,5.341L0.611,1.367"
    "C0.611,1.085 0.839,0.857 1.121,0.857ZM1.408,1.654L5.1,1.654L5.1,5.055L1.408,5.055Z"
    "M9.613,0.857L13.879,0.857C14.161,0.857 14.389,1.085 14.389,1.367L14.389,5.341"
    "C14.389,5.623 14.161,5.851 13.879,5.851L12.301,5.851L12.301,6.695L13.388,6.695"
    "C13.608,6.695 13.786,6.873 13.786,7.093C13.786,7.313 13.608,7.491 13.388,7.491"
    "L10.104,7.491C9.884,7.491 9.706,7.313 9.706,7.093C9.706,6.873 9.884,6.695 10.104,6.695"
    "L11.191,6.695L11.191,5.851L9.613,5.851C9.331,5.851 9.103,5.623 9.103,5.341L9.103,1.367"
    "C9.103,1.085 9.331,0.857 9.613,0.857ZM9.9,1.654L13.592,1.654L13.592,5.055L9.9,5.055Z";

// Between the screens an arrow pointing right, below it one pointing left.
const std::string_view kSwitchScreenArrows =
    "M6.26,3.676L7.62,3.676L7.62,2.842C7.62,2.72 7.718,2.622 7.84,2.622"
    "C7.962,2.622 8.06,2.662 8.071,2.682L9.169,3.936C9.269,4.006 9.369,4.016 9.369,4.096"
    "C9.369,4.176 9.269,4.186 9.169,4.256L8.071,5.511C8.06,5.531 7.962,5.571 7.84,5.571"
    "C7.718,5.571 7.62,5.473 7.62,5.351L7.62,4.516L6.26,4.516"
    "C6.028,4.516 5.84,4.328 5.84,4.096C5.84,3.865 6.028,3.676 6.26,3.676ZM8.74,8.3L7.38,8.3"
    "L7.38,7.465C7.38,7.343 7.282,7.245 7.16,7.245C7.038,7.245 6.94,7.285 6.929,7.305"
    "L5.831,8.559C5.731,8.63 5.631,8.639 5.631,8.72C5.631,8.8 5.731,8.809 5.831,8.88"
    "L6.929,10.134C6.94,10.154 7.038,10.194 7.16,10.194C7.282,10.194 7.38,10.096 7.38,9.974"
    "L7.38,9.139L8.74,9.139C8.972,9.139 9.16,8.951 9.16,8.72C9.16,8.488 8.972,8.3 8.74,8.3Z";

// A monitor crossed out by a diagonal stroke.
const std::string_view kPrivacyScreen =
    "M12.071,9.286H4.369L13,0.655L12.345,0L11.417,0.929H0.929C0.682,0.929 0.446,1.026 "
    "0.272,1.201C0.098,1.375 0,1.611 0,1.857V9.286H0.929V1.857H10.488L0,12.345L0.655,13L3.44,"
    "10.214H4.643V12.071H2.786V13H10.214V12.071H8.357V10.214H12.071C12.318,10.214 12.554,10.116 "
    "12.728,9.942C12.902,9.768 13,9.532 13,9.286V3.25H12.071V9.286ZM7.429,12.071H5.571V10.214H7."
    "429V12.071Z";

// Ten round keys in two rows.
const std::string_view kKeyboardKeys =
    "M5.25,4.086C5.25,4.311 5.16,4.528 5.001,4.687C4.842,4.846 4.625,4.936 4.4,4.936"
    "C4.175,4.936 3.958,4.846 3.799,4.687C3.64,4.528 3.55,4.311 3.55,4.086"
    "C3.55,3.861 3.64,3.644 3.799,3.485C3.958,3.326 4.175,3.236 4.4,3.236"
    "C4.625,3.236 4.842,3.326 5.001,3.485C5.16,3.644 5.25,3.861 5.25,4.086ZM7.8,4.086"
    "C7.8,4.311 7.71,4.528 7.551,4.687C7.392,4.846 7.175,4.936 6.95,4.936"
    "C6.725,4.936 6.508,4.846 6.349,4.687C6.19,4.528 6.1,4.311 6.1,4.086"
    "C6.1,3.861 6.19,3.644 6.349,3.485C6.508,3.326 6.725,3.236 6.95,3.236"
    "C7.175,3.236 7.392,3.326 7.551,3.485C7.71,3.644 7.8,3.861 7.8,4.086ZM10.35,4.086"
    "C10.35,4.311 10.26,4.528 10.101,4.687C9.942,4.846 9.725,4.936 9.5,4.936"
    "C9.275,4.936 9.058,4.846 8.899,4.687C8.74,4.528 8.65,4.311 8.65,4.086"
    "C8.65,3.861 8.74,3.644 8.899,3.485C9.058,3.326 9.275,3.236 9.5,3.236"
    "C9.725,3.236 9.942,3.326 10.101,3.485C10.26,3.644 10.35,3.861 10.35,4.086ZM12.9,4.086"
    "C12.9,4.311 12.81,4.528 12.651,4.687C12.492,4.846 12.275,4.936 12.05,4.936"
    "C11.825,4.936 11.608,4.846 11.449,4.687C11.29,4.528 11.2,4.311 11.2,4.086"
    "C11.2,3.861 11.29,3.644 11.449,3.485C11.608,3.326 11.825,3.236 12.05,3.236"
    "C12.275,3.236 12.492,3.326 12.651,3.485C12.81,3.644 12.9,3.861 12.9,4.086ZM15.45,4.086"
    "C15.45,4.311 15.36,4.528 15.201,4.687C15.042,4.846 14.825,4.936 14.6,4.936"
    "C14.375,4.936 14.158,4.846 13.999,4.687C13.84,4.528 13.75,4.311 13.75,4.086"
    "C13.75,3.861 13.84,3.644 13.999,3.485C14.158,3.326 14.375,3.236 14.6,3.236"
    "C14.825,3.236 15.042,3.326 15.201,3.485C15.36,3.644 15.45,3.861 15.45,4.086ZM5.25,6.636"
    "C5.25,6.861 5.16,7.078 5.001,7.237C4.842,7.396 4.625,7.486 4.4,7.486"
    "C4.175,7.486 3.958,7.396 3.799,7.237C3.64,7.078 3.55,6.861 3.55,6.636"
    "C3.55,6.411 3.64,6.194 3.799,6.035C3.958,5.876 4.175,5.786 4.4,5.786"
    "C4.625,5.786 4.842,5.876 5.001,6.035C5.16,6.194 5.25,6.411 5.25,6.636ZM7.8,6.636"
    "C7.8,6.861 7.71,7.078 7.551,7.237C7.392,7.396 7.175,7.486 6.95,7.486"
    "C6.725,7.486 6.508,7.396 6.349,7.237C6.19,7.078 6.1,6.861 6.1,6.636"
    "C6.1,6.411 6.19,6.194 6.349,6.035C6.508,5.876 6.725,5.786 6.95,5.786"
    "C7.175,5.786 7.392,5.876 7.551,6.035C7.71,6.194 7.8,6.411 7.8,6.636ZM10.35,6.636"
    "C10.35,6.861 10.26,7.078 10.101,7.237C9.942,7.396 9.725,7.486 9.5,7.486"
    "C9.275,7.486 9.058,7.396 8.899,7.237C8.74,7.078 8.65,6.861 8.65,6.636"
    "C8.65,6.411 8.74,6.194 8.899,6.035C9.058,5.876 9.275,5.786 9.5,5.786"
    "C9.725,5.786 9.942,5.876 10.101,6.035C10.26,6.194 10.35,6.411 10.35,6.636ZM12.9,6.636"
    "C12.9,6.861 12.81,7.078 12.651,7.237C12.492,7.396 12.275,7.486 12.05,7.486"
    "C11.825,7.486 11.608,7.396 11.449,7.237C11.29,7.078 11.2,6.861 11.2,6.636"
    "C11.2,6.411 11.29,6.194 11.449,6.035C11.608,5.876 11.825,5.786 12.05,5.786"
    "C12.275,5.786 12.492,5.876 12.651,6.035C12.81,6.194 12.9,6.411 12.9,6.636ZM15.45,6.636"
    "C15.45,6.861 15.36,7.078 15.201,7.237C15.042,7.396 14.825,7.486 14.6,7.486"
    "C14.375,7.486 14.158,7.396 13.999,7.237C13.84,7.078 13.75,6.861 13.75,6.636"
    "C13.75,6.411 13.84,6.194 13.999,6.035C14.158,5.876 14.375,5.786 14.6,5.786"
    "C14.825,5.786 15.042,5.876 15.201,6.035C15.36,6.194 15.45,6.411 15.45,6.636Z";

// The keyboard's rounded frame, open on the top edge, and the space bar.
const std::string_view kKeyboardFrame =
    "M12.9,0.687C15.304,0.687 16.507,0.687 17.253,1.434C18,2.18 18,3.383 18,5.787V7.487C18,9.89 "
    "18,11.093 17.253,11.839C16.507,12.587 15.304,12.587 12.9,12.587H6.1C3.696,12.587 2.493,"
    "12.587 1.747,11.839C1,11.093 1,9.89 1,7.487V5.787C1,3.383 1,2.18 1.747,1.434C2.493,0.687 "
    "3.696,0.687 6.1,0.687H9.5M5.25,10.036H13.75";

// The gear's hub: a circle of radius 1.909 about (7, 7.637).
const std::string_view kGearHub =
    "M7,9.546C8.054,9.546 8.909,8.691 8.909,7.637C8.909,6.582 8.054,5.728 7,5.728C5.946,5.728 "
    "5.091,6.582 5.091,7.637C5.091,8.691 5.946,9.546 7,9.546Z";

// The gear's toothed rim as two open halves; the round caps finish the small gaps between them.
const std::string_view kGearRim =
    "M1.693,6.771C1.622,7.204 1.605,7.644 1.641,8.081C1.424,8.652 1.207,9.224 0.989,9.796"
    "C1.09,10.075 1.641,11.124 1.815,11.365C2.409,11.51 3.003,11.655 3.597,11.799"
    "C3.937,12.077 4.309,12.312 4.706,12.499C5.092,12.973 5.478,13.447 5.865,13.921"
    "C6.157,13.974 7.341,14.021 7.637,13.991C8.059,13.549 8.482,13.107 8.904,12.664"
    "C9.314,12.509 9.704,12.304 10.064,12.054C10.668,11.957 11.272,11.859 11.876,11.762"
    "C12.067,11.535 12.7,10.533 12.822,10.262M12.307,8.501"
    "C12.378,8.068 12.395,7.628 12.359,7.191C12.576,6.62 12.793,6.048 13.011,5.476"
    "C12.91,5.197 12.359,4.148 12.185,3.907C11.591,3.762 10.997,3.617 10.403,3.473"
    "C10.063,3.195 9.691,2.96 9.294,2.773C8.908,2.299 8.522,1.825 8.135,1.351"
    "C7.843,1.298 6.659,1.251 6.363,1.281C5.941,1.723 5.518,2.165 5.096,2.608"
    "C4.686,2.763 4.296,2.968 3.936,3.218C3.332,3.315 2.728,3.413 2.124,3.51"
    "C1.933,3.737 1.3,4.739 1.178,5.01";

}  // namespace stream_icon_paths

namespace {

// Pixels per point of the main screen, read afresh at every call. The cached getters call it only
// while their statics are being built.
double screenScale() { return ui::Screen::mainScreen()->scale(); }

}  // namespace

// Splitting is the same for both menus: whether relative commands are accepted matters only later,
// when tokens become a path. Separators are optional where a number can only begin anew, so
// "1.5.3" gives "1.5" and ".3".
std::vector<std::string> StreamSettingsPathTokens(std::string_view path) {
  return TouchVirtualMousePathTokens(path);
}

// A command is a single letter, so "z" passes while "-5" and "ab" do not. The test does not tell
// which commands a reader goes on to accept.
bool StreamSettingsTokenIsCommand(std::string_view token) {
  return TouchVirtualMouseTokenIsCommand(token);
}

// Relative pairs are added to the current point, and further pairs repeat the last command: "m1,1
// l2,0 0,2" moves to (1,1), then draws lines to (3,1) and (3,3).
gfx::Path StreamSettingsBezierPathFromAndroidPath(std::string_view path) {
  return BezierPathFromAndroidPath(path, {.relativeCommands = true});
}

// Forwards to the same splitter as StreamSettingsPathTokens, so a change there reaches both menus
// at once.
std::vector<std::string> StreamMenuPathTokens(std::string_view path) {
  return TouchVirtualMousePathTokens(path);
}

// Answers for lower-case letters too, although the quick menu's reader stops at them; being a
// command token does not mean the command is drawn.
bool StreamMenuTokenIsCommand(std::string_view token) {
  return TouchVirtualMouseTokenIsCommand(token);
}

// What was read before a relative command is kept: "M10,10c1,0 2,0 3,3" leaves just the move to
// (10,10), and a string that opens with "m" leaves an empty path. New strings for the quick menu
// must therefore be written in absolute commands.
gfx::Path StreamMenuBezierPathFromAndroidPath(std::string_view path) {
  return BezierPathFromAndroidPath(path, {.relativeCommands = false});
}

// The drawing behind all the overlay's icons. Width and height are in points, and path coordinates
// are used as points without any fitting, so a string must already lie inside the canvas or it is
// cut off.
std::optional<gfx::Image> StreamSettingsRenderedAndroidVectorImage(
    const std::vector<std::string_view>& paths, const gfx::Color& color, bool evenOdd, double width,
    double height, double scale) {
  // Only an empty list counts as nothing to draw. A list holding one empty string still gives an
  // image of full size with every pixel clear.
  if (paths.empty()) return std::nullopt;
  return gfx::ImageRenderer({width, height}, scale, false).render([&](gfx::Context& context) {
    context.save();
    context.setFillColor(color);
    // One fill per string keeps the strings from cutting holes in each other under the even-odd
    // rule. It also means a translucent colour is laid on twice where two strings overlap: two
    // coats at 0.4 come to 1 - 0.6 * 0.6 = 0.64.
    for (std::string_view text : paths) {
      gfx::Path path = StreamSettingsBezierPathFromAndroidPath(text);
      // The rule belongs to the path, so it has to be set before the fill. The monitors depend on
      // it: frame and screen outlines run in the same direction, so non-zero winding would count 2
      // inside the screen and paint it solid, whereas even-odd leaves it hollow.
      path.setFillRule(evenOdd ? gfx::FillRule::kEvenOdd : gfx::FillRule::kNonZero);
      context.fillPath(path);
    }
    context.restore();
  });
}

// Looks up the screen's scale at each call and caches nothing; on a screen of scale 3, a 15 x 13
// icon comes out as 45 x 39 pixels.
std::optional<gfx::Image> StreamSettingsRenderedAndroidVectorImage(
    const std::vector<std::string_view>& paths, const gfx::Color& color, bool evenOdd, double width,
    double height) {
  return StreamSettingsRenderedAndroidVectorImage(paths, color, evenOdd, width, height,
                                                  screenScale());
}

// Draws one glyph straight from the stored strings. Each kind has its own canvas size, matched to
// the coordinates of its strings, so changing a string's extent means checking the canvas too.
std::optional<gfx::Image> StreamMenuRenderGlyph(int64_t kind, bool highlighted, double scale) {
  const gfx::Color color = highlighted ? gfx::Color::kBlack : gfx::Color::kWhite;
  if (kind == 0) {
    return gfx::ImageRenderer({19, 15}, scale, false).render([&](gfx::Context& context) {
      context.save();
      context.setFillColor(color);
      context.setStrokeColor(color);
      // Moves keys and frame down together, so it must come before both draws. The frame's line
      // spans y 0.687 to 12.587; with half the line width on either side and this shift, the ink
      // runs from 0.687 to 13.587 on a canvas 15 high.
      context.translate(0, 0.5);
      // The keys are closed circles and are filled; the frame and space bar are bare lines and are
      // stroked, which is why both colours are set above.
      context.fillPath(StreamMenuBezierPathFromAndroidPath(stream_icon_paths::kKeyboardKeys));
      context.setLineWidth(1);
      // Rounds the ends of the space bar and of the frame's opening. Each cap adds half the line
      // width, so the bar drawn from x 5.25 to 13.75 covers 4.75 to 14.25.
      context.setLineCap(gfx::LineCap::kRound);
      context.strokePath(StreamMenuBezierPathFromAndroidPath(stream_icon_paths::kKeyboardFrame));
      context.restore();
    });
  }
  if (kind == 1) {
    // No shift is needed here: the rim's line spans x 0.989 to 13.011 and y 1.272 to 14.0, and
    // half a point of stroke on each side still fits in 14 x 15.
    return gfx::ImageRenderer({14, 15}, scale, false).render([&](gfx::Context& context) {
      context.save();
      context.setFillColor(color);
      context.setStrokeColor(color);
      context.setLineWidth(1);
      // Stroked rather than filled, so the hub is a ring from radius 1.409 to 2.409. Its outline
      // is closed and has no ends, so the cap style can wait until the rim.
      context.strokePath(StreamMenuBezierPathFromAndroidPath(stream_icon_paths::kGearHub));
      context.setLineCap(gfx::LineCap::kRound);
      context.strokePath(StreamMenuBezierPathFromAndroidPath(stream_icon_paths::kGearRim));
      context.restore();
    });
  }
  return std::nullopt;
}

// Gives out copies of the optional held in the static; the copies share the bitmap's pixels, so
// repeated calls do not draw again.
std::optional<gfx::Image> StreamMenuGeneratedImage(int64_t kind, bool highlighted) {
  struct Glyphs {
    std::optional<gfx::Image> keyboard, keyboardBlack, gear, gearBlack;
  };
  // Built together, once, in this order; a thread-safe static guards it.
  static const Glyphs glyphs = [] {
    // Read once for all four, so the white and black versions of a glyph have the same pixel size
    // and can be swapped on highlight without a shift.
    const double scale = screenScale();
    Glyphs g;
    g.keyboard = StreamMenuRenderGlyph(0, false, scale);
    g.keyboardBlack = StreamMenuRenderGlyph(0, true, scale);
    g.gear = StreamMenuRenderGlyph(1, false, scale);
    g.gearBlack = StreamMenuRenderGlyph(1, true, scale);
    return g;
  }();
  // The kind is looked at only after the static is built, so even a first call with an unknown
  // kind draws all four glyphs before it returns nothing.
  if (kind == 0) return highlighted ? glyphs.keyboardBlack : glyphs.keyboard;
  if (kind == 1) return highlighted ? glyphs.gearBlack : glyphs.gear;
  return std::nullopt;
}

// Monitors and arrows are passed as two strings, so the even-odd rule hollows the screens but
// cannot cut the arrows out where an arrow tip meets a monitor's frame. The highlighted version
// differs only in colour.
std::optional<gfx::Image> StreamSettingsRenderSwitchScreenImage(bool highlighted, double scale) {
  return StreamSettingsRenderedAndroidVectorImage(
      {stream_icon_paths::kSwitchScreenMonitors, stream_icon_paths::kSwitchScreenArrows},
      highlighted ? gfx::Color::fromWhite(0, 0.4) : gfx::Color::fromWhite(1, 0.4), true, 15, 13,
      scale);
}

// Uses non-zero winding. The small rectangle in the monitor's neck runs against the direction of
// the outer outline, so the two windings cancel and the neck stays hollow without the even-odd
// rule. Reversing either outline would fill it.
std::optional<gfx::Image> StreamSettingsRenderPrivacyScreenImage(bool on, double scale) {
  return StreamSettingsRenderedAndroidVectorImage(
      {stream_icon_paths::kPrivacyScreen},
      on ? gfx::Color::fromRGBA(226 / 255.0, 61 / 255.0, 143 / 255.0, 1)
         : gfx::Color::fromWhite(1, 0.4),
      false, 13, 13, scale);
}

namespace {
// The function buttons fit these small icons into squares several times their size: drawn with
// that much more detail, they are scaled down, never up (which blurs them).
double functionIconScale() { return screenScale() * kFunctionIconDetail; }
}  // namespace

// Both versions are drawn on the first call, whichever is asked for. On a screen of scale 3 the
// detail factor of 4 gives 12 pixels per point, so each bitmap is 180 x 156 pixels while its size
// in points stays 15 x 13.
gfx::Image StreamSettingsSwitchScreenImage(bool highlighted) {
  // The dereference needs an image to come back; the helper's exit for an empty list cannot be
  // taken, since two strings are passed.
  static const gfx::Image normal = *StreamSettingsRenderSwitchScreenImage(false, functionIconScale());
  static const gfx::Image black = *StreamSettingsRenderSwitchScreenImage(true, functionIconScale());
  return highlighted ? black : normal;
}

// Works like StreamSettingsSwitchScreenImage: both states are drawn at the first call and kept for
// the life of the process, so toggling only picks between two ready images.
gfx::Image StreamSettingsPrivacyScreenImage(bool on) {
  static const gfx::Image off = *StreamSettingsRenderPrivacyScreenImage(false, functionIconScale());
  static const gfx::Image pink = *StreamSettingsRenderPrivacyScreenImage(true, functionIconScale());
  return on ? pink : off;
}

}  // namespace farview
