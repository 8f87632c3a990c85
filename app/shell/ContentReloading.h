// A screen that can load its content again, as the home page does when the user comes back to it.
#pragma once

namespace farview {

class ContentReloading {
 public:
  virtual ~ContentReloading() = default;
  virtual void reloadContent() = 0;
};

}  // namespace farview
