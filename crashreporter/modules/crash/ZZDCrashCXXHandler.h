// Uncaught C++ exceptions: a terminate handler that records the exception's type name, reason and
// the throwing stack for the crash report, then lets the previous handler (normally abort) end the
// process, whose SIGABRT carries the report. When no catch clause is found the throwing frames are
// still on the stack at terminate, so they are unwound from there.
#pragma once

#include <string>
#include <typeinfo>

namespace zozod {

class ZZDCrashCXXHandler {
 public:
  static bool install();
  static void uninstall();
  // The reason text of the in-flight exception, with its demangled type name, as the report
  // shows them ("int" / "42", "std::runtime_error" / its what()). Exposed for tests.
  static void describeCurrentException(std::string& typeName, std::string& reason);
};

}  // namespace zozod
