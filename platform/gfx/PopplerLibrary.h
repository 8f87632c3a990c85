// poppler's GLib library, opened when a PDF is first read rather than with the program: it and
// the libraries poppler brings (colour management, JPEG 2000, NSS...) would cost every start.
// The functions gfx calls in it are forwarded (PopplerLibrary.cpp).
#pragma once

#include "base/LazyLibrary.h"

namespace gfx {

base::LazyLibrary& popplerLibrary();

}  // namespace gfx
