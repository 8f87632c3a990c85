// The small icons of the settings overlay and the quick menu, drawn from path strings kept in the
// program and built once per process. The overlay's reader takes relative (lower-case) commands
// too; the quick menu's takes absolute commands only, so a lower-case letter ends its parse. Both
// are the one path-string parser with a different option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Image.h"
#include "gfx/Path.h"

namespace farview {

// The overlay's set.
std::vector<std::string> StreamSettingsPathTokens(std::string_view path);
bool StreamSettingsTokenIsCommand(std::string_view token);
gfx::Path StreamSettingsBezierPathFromAndroidPath(std::string_view path);
// Fills every string separately with `color` on a transparent canvas of width x height points, at
// the main screen's scale (or the one given); the even-odd rule acts within one string only.
// Nothing for an empty list.
std::optional<gfx::Image> StreamSettingsRenderedAndroidVectorImage(
    const std::vector<std::string_view>& paths, const gfx::Color& color, bool evenOdd, double width,
    double height);
std::optional<gfx::Image> StreamSettingsRenderedAndroidVectorImage(
    const std::vector<std::string_view>& paths, const gfx::Color& color, bool evenOdd, double width,
    double height, double scale);

// The quick menu's set.
std::vector<std::string> StreamMenuPathTokens(std::string_view path);
bool StreamMenuTokenIsCommand(std::string_view token);
gfx::Path StreamMenuBezierPathFromAndroidPath(std::string_view path);
// The menu's glyphs: kind 0 the keyboard, 1 the gear; white, or black when highlighted. All four
// are built together on first use and the same images handed out afterwards. Nothing for any
// other kind.
std::optional<gfx::Image> StreamMenuGeneratedImage(int64_t kind, bool highlighted);
// One glyph drawn afresh at `scale`, uncached.
std::optional<gfx::Image> StreamMenuRenderGlyph(int64_t kind, bool highlighted, double scale);

// The overlay's drawn function icons, each built once: the switch-screen pair (15 x 13, even-odd,
// white or black at 0.4) and the privacy-screen pair (13 x 13, white at 0.4 off, pink on), with
// kFunctionIconDetail times the screen's pixels per point.
inline constexpr double kFunctionIconDetail = 4;
gfx::Image StreamSettingsSwitchScreenImage(bool highlighted);
gfx::Image StreamSettingsPrivacyScreenImage(bool on);
// The same drawn afresh at `scale`, uncached.
std::optional<gfx::Image> StreamSettingsRenderSwitchScreenImage(bool highlighted, double scale);
std::optional<gfx::Image> StreamSettingsRenderPrivacyScreenImage(bool on, double scale);

// The stored strings, all in absolute commands.
namespace stream_icon_paths {
extern const std::string_view kSwitchScreenMonitors;
extern const std::string_view kSwitchScreenArrows;
extern const std::string_view kPrivacyScreen;
extern const std::string_view kKeyboardKeys;
extern const std::string_view kKeyboardFrame;
extern const std::string_view kGearHub;
extern const std::string_view kGearRim;
}  // namespace stream_icon_paths

}  // namespace farview
