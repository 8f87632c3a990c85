// Whether the page engine's sandbox can run in this environment. The engine ends the whole
// process (a null path inside it, or an abort when its D-Bus proxy cannot start) in environments
// a desktop user can easily give the program: a home folder that does not exist, a session or
// accessibility bus announced at a socket that is gone. So every precondition it needs is checked
// first, and then a trial page is started with the sandbox in a child of this same program; the
// trial's success is remembered per environment, so only the first start in one pays for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace web::sandbox {

// Why pages cannot run in the sandbox here, without starting the engine: programs missing, no
// namespaces, no home folder, a bus announced at a socket that does not exist. Empty when none.
std::string preconditionProblem();

// Starts the parts of preconditionProblem() that wait on other processes (the sandbox launcher's
// namespaces, the session bus's answer for the accessibility bus) without waiting for them; the
// next preconditionProblem() takes their answers. Called when a page is about to be made, so they
// run while the engine loads. Without a session bus to ask, that part is left to
// preconditionProblem() (asking would start a bus). On the thread that calls preconditionProblem().
void checkPreconditionsAhead();

// The full check: preconditionProblem(), then (unless a trial in the same environment, with the
// same folders and the same engine version passed before) a trial page in a child process whose
// sandbox can read `folders`. Empty when the sandbox works. Call before GTK's first page engine is
// made.
std::string problem(const std::vector<std::filesystem::path>& folders,
                    const std::string& engineVersion);

// Set in the trial child's environment: the folders its sandbox reads, one a line. The child is
// this same program started again; the engine's code (GtkWebBackend.cpp) takes it over as soon as
// it is loaded, before anything of the program's own, and never returns to it. A program that
// loads the engine as a module loads it first thing when this is set (desktop::WebEngine).
inline constexpr char kTrialVariable[] = "FARVIEW_WEB_SANDBOX_TRIAL";
// The child's page gives up after this long.
inline constexpr int kTrialChildSeconds = 25;

// The address of the accessibility bus the engine will hand its pages, as the engine finds it (the
// AT_SPI_BUS_ADDRESS variable, else the session bus's org.a11y.Bus); empty without one.
std::string accessibilityBusAddress();

// The socket path of a D-Bus address's first unix:path= entry; empty for any other kind.
std::string socketPathOf(const std::string& address);

}  // namespace web::sandbox
