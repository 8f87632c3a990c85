#include "gfx/Pdf.h"

#include <cairo-pdf.h>
#include <poppler.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "gfx/Context.h"
#include "gfx/PopplerLibrary.h"

namespace gfx {

struct PdfDocument::Handle {
  PopplerDocument* document = nullptr;
  ~Handle() {
    if (document) g_object_unref(document);
  }
};

std::vector<uint8_t> pdfWithPage(Size size, const std::function<void(Context&)>& draw) {
  if (size.isEmpty() || !std::isfinite(size.width) || !std::isfinite(size.height)) return {};
  std::vector<uint8_t> out;
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* v = static_cast<std::vector<uint8_t>*>(closure);
    v->insert(v->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(write, &out, size.width, size.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return {};
  }
  cairo_t* cr = cairo_create(surface);
  {
    Context context(cr);
    if (draw) draw(context);
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing writes the trailer; the stream callback runs until then.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) return {};
  return out;
}

std::optional<PdfDocument> PdfDocument::fromData(std::span<const uint8_t> data) {
  if (data.empty()) return std::nullopt;
  if (!popplerLibrary().load()) {
    std::fprintf(stderr, "farview: gfx: a PDF cannot be read: %s\n", popplerLibrary().error().c_str());
    return std::nullopt;
  }
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  GError* error = nullptr;
  PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &error);
  g_bytes_unref(bytes);
  if (error) g_clear_error(&error);
  if (!document) return std::nullopt;
  auto handle = std::make_shared<Handle>();
  handle->document = document;
  return PdfDocument(std::move(handle));
}

std::optional<PdfDocument> PdfDocument::fromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  // Far above any document the app is given.
  if (size <= 0 || size > (std::streamoff{256} << 20)) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return fromData(bytes);
}

int PdfDocument::pageCount() const { return poppler_document_get_n_pages(handle_->document); }

std::optional<Rect> PdfDocument::cropBox(int index) const {
  if (index < 0 || index >= pageCount()) return std::nullopt;
  PopplerPage* page = poppler_document_get_page(handle_->document, index);
  if (!page) return std::nullopt;
  PopplerRectangle box;
  poppler_page_get_crop_box(page, &box);
  g_object_unref(page);
  return Rect(std::min(box.x1, box.x2), std::min(box.y1, box.y2), std::abs(box.x2 - box.x1),
              std::abs(box.y2 - box.y1));
}

bool PdfDocument::drawPage(int index, Context& context) const {
  if (index < 0 || index >= pageCount()) return false;
  PopplerPage* page = poppler_document_get_page(handle_->document, index);
  if (!page) return false;
  cairo_t* cr = context.cairo();
  cairo_save(cr);
  poppler_page_render(page, cr);
  cairo_restore(cr);
  g_object_unref(page);
  return true;
}

}  // namespace gfx
