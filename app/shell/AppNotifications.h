// Notifications between the screens and the application delegate. Each name's value is its name.
#pragma once

namespace farview {

// Posted by the stream screen: landscape is allowed while it is in front. The user info holds a
// boolean under AppAllowRotationKey (missing reads as no).
inline constexpr char AppWindowRotationNotification[] = "AppWindowRotationNotification";
inline constexpr char AppAllowRotationKey[] = "AppAllowRotationKey";

// Entry points for a sign-out: both take the application back to the home page.
inline constexpr char AppLogoutNotification[] = "AppLogoutNotification";
inline constexpr char AppNeedLoginNotification[] = "AppNeedLoginNotification";

}  // namespace farview
