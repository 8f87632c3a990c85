#include "gfx/PopplerLibrary.h"

// The header marks its functions exported; forwarders stay inside the program. This file is built
// on its own so that the definition precedes any other inclusion of it.
#define POPPLER_PUBLIC
#include <poppler.h>

namespace gfx {

// The ABI the build linked against, by the name its library file declares (FARVIEW_POPPLER_SONAME,
// from the build). Never destroyed: documents may outlive static destruction.
base::LazyLibrary& popplerLibrary() {
  static auto& library = *new base::LazyLibrary(FARVIEW_POPPLER_SONAME);
  return library;
}

}  // namespace gfx

using gfx::popplerLibrary;

FARVIEW_LAZY_FORWARD(popplerLibrary(), PopplerDocument*, poppler_document_new_from_bytes,
                     (GBytes * bytes, const char* password, GError** error),
                     (bytes, password, error))
FARVIEW_LAZY_FORWARD(popplerLibrary(), int, poppler_document_get_n_pages,
                     (PopplerDocument * document), (document))
FARVIEW_LAZY_FORWARD(popplerLibrary(), PopplerPage*, poppler_document_get_page,
                     (PopplerDocument * document, int index), (document, index))
FARVIEW_LAZY_FORWARD(popplerLibrary(), void, poppler_page_get_crop_box,
                     (PopplerPage * page, PopplerRectangle* box), (page, box))
FARVIEW_LAZY_FORWARD(popplerLibrary(), void, poppler_page_render,
                     (PopplerPage * page, cairo_t* cairo), (page, cairo))
