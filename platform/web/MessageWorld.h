// Names the program's side of a page and its page processes share: the script world the message
// relay runs in, and the event a page process sends the relay with each frame's window (as its
// `view`) as the frame's scripts start.
#pragma once

namespace web {

inline constexpr char kMessageWorld[] = "farview-native";
inline constexpr char kFrameMadeEvent[] = "farview-frame-made";

}  // namespace web
