// The stream runtime's logging entry. It writes nothing: the texts stay in the code as the record
// of what each failure means, ready for a sink should one be wanted.
#pragma once

namespace farview {

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace farview
