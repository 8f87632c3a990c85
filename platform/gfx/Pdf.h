// PDF documents: one-page output through Cairo's PDF surface, collected as bytes, and input through
// poppler. The input is untrusted: a file poppler cannot open gives nothing. Without poppler's
// library (opened with the first document read) none can be read, and stderr says why each time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/Rect.h"
#include "gfx/Size.h"

namespace gfx {

class Context;

// A single page of `size` points (the media box), drawn by `draw` in points with y down from the
// page's top-left corner. Empty when the size is empty or not finite, or Cairo fails.
std::vector<uint8_t> pdfWithPage(Size size, const std::function<void(Context&)>& draw);

class PdfDocument {
 public:
  static std::optional<PdfDocument> fromData(std::span<const uint8_t> data);
  static std::optional<PdfDocument> fromFile(const std::string& path);

  int pageCount() const;
  // The crop box of page `index` (from 0) in PDF user space (points, y up), as the file states
  // it (the media box when it states none); nothing for a page that is not there.
  std::optional<Rect> cropBox(int index) const;
  // Draws page `index` with the top-left corner of its crop box at the origin, y down, one unit
  // per point. False (drawing nothing) for a page that is not there.
  bool drawPage(int index, Context& context) const;

 private:
  struct Handle;
  explicit PdfDocument(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
  std::shared_ptr<Handle> handle_;
};

}  // namespace gfx
