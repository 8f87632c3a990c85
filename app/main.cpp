#include <cstring>

#include "desktop/WebEngine.h"
#include "shell/DesktopProgram.h"
#include "web/WebSandbox.h"

namespace {

// Before anything else of the program's runs, and before any shared library's constructor (an
// executable's pre-initialisation functions come first): a library that faults while the program
// loads is reported by the next launch too. A start that is only the page sandbox's trial arms
// nothing.
void armCrashCaptureAtLoad(int argc, char** argv, char** envp) {
  for (char** variable = envp; *variable; ++variable) {
    if (std::strncmp(*variable, web::sandbox::kTrialVariable,
                     sizeof web::sandbox::kTrialVariable - 1) == 0 &&
        (*variable)[sizeof web::sandbox::kTrialVariable - 1] == '=') {
      return;
    }
  }
  farview::DesktopProgram::armCrashCaptureAtLoad(argc, argv, envp);
}

}  // namespace

using PreinitFunction = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"),
               used)) static const PreinitFunction kArmCrashCaptureAtLoad = armCrashCaptureAtLoad;

int main(int argc, char** argv) {
  // A start that is only the page sandbox's trial runs that and nothing of the program's own.
  desktop::WebEngine::runSandboxTrialIfAsked();
  desktop::WebEngine::prepareEnvironment();
  // The capture armed at load gets its stack walking now that libraries may be opened.
  farview::DesktopProgram::armCrashCapture(argc, argv);
  return farview::DesktopProgram::main(argc, argv);
}
