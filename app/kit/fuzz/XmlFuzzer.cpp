// XML documents from outside into dictionaries: no crash, no hang, and any tree read back is a
// dictionary that names its root.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/DictionaryHelpers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto tree = farview::kit::dictionaryWithXML(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (tree && (!tree->is_object() || !tree->contains("_name"))) std::abort();
  return 0;
}
