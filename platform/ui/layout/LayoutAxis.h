#pragma once

namespace ui::layout {

enum class LayoutAxis { Horizontal, Vertical };

}  // namespace ui::layout
