// Uncaught C++ exceptions: while installed, the program's own throw entry keeps each throw's stack
// (per thread, with the thrown object); a terminate handler records the exception's type name,
// reason and that stack for the crash report (a rethrown exception keeps where it was first
// thrown), then lets the previous handler (normally abort) end the process, whose SIGABRT carries
// the report.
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
