#include "desktop/WebEngine.h"
#include "shell/DesktopProgram.h"

int main(int argc, char** argv) {
  // A start that is only the page sandbox's trial runs that and nothing of the program's own.
  desktop::WebEngine::runSandboxTrialIfAsked();
  desktop::WebEngine::prepareEnvironment();
  // First of all: a crash while the libraries are set up is reported too.
  farview::DesktopProgram::armCrashCapture(argc, argv);
  return farview::DesktopProgram::main(argc, argv);
}
