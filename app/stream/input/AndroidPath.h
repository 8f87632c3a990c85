// Vector artwork stored as text: strings of move, line, horizontal, vertical, cubic-curve and close
// commands with their numbers, parsed into paths each time something draws. One parser serves the
// floating virtual mouse and the in-stream menus' icons.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gfx/Path.h"

namespace farview {

struct AndroidPathOptions {
  // Lower-case commands are relative to the current point. Off, a lower-case letter is not a
  // command of the format and ends the parse.
  bool relativeCommands = true;
  gfx::FillRule fillRule = gfx::FillRule::kNonZero;
};

// Never fails: a malformed string gives the path built up to where parsing stopped. Numbers are
// read the same under every locale; every coordinate of the result is finite.
gfx::Path BezierPathFromAndroidPath(std::string_view path, AndroidPathOptions options = {});

// The same parse with the even-odd fill rule.
gfx::Path TouchVirtualMouseEvenOddBezierPathFromAndroidPath(std::string_view path);

// The tokens of a string, in order: single ASCII letters and numbers of the form -?\d*\.?\d+,
// taken leftmost without overlap; every other character only separates.
std::vector<std::string> TouchVirtualMousePathTokens(std::string_view path);

// Whether a token is a command: exactly one ASCII letter.
bool TouchVirtualMouseTokenIsCommand(std::string_view token);

}  // namespace farview
