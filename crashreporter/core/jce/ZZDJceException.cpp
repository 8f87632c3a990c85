#include "core/jce/ZZDJceException.h"

namespace zozod {

WupSerializableException::WupSerializableException(const char* operation, long line,
                                                   const char* condition)
    : ZZDJceException("WupSerializableException", std::string(operation) + ", " +
                                                      std::to_string(line) + ": assert(" +
                                                      condition + ") fail!") {}

void wupFail(const char* operation, long line, const char* condition) {
  throw WupSerializableException(operation, line, condition);
}

}  // namespace zozod
