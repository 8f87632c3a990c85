#include "stream/session/Log.h"

namespace farview {

void Log(int, const char*, ...) {}

}  // namespace farview
