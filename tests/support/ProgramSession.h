#pragma once
// The built program run as a user runs it, for end-to-end tests and benchmarks on the test
// display: its own home and XDG folders, the stand-in back end with a phone account registered
// and saved, an output folder set in the settings, and a driver that works the window's controls
// through the accessibility bus (tests/integration/drive_window.py).
//
//   testsupport::ProgramSession session;
//   ASSERT_TRUE(session.Prepare()) << session.error();
//   ASSERT_TRUE(session.Launch()) << session.error();
//   std::string out = session.Drive({"convert", wav});
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/BackendServer.h"
#include "support/ScratchFolder.h"

namespace testsupport {

class ProgramSession {
 public:
  ProgramSession();
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // Why the session cannot run here (no display, no accessibility bus, no pyatspi), or empty.
  static std::string MissingPrerequisite();

  // Folders, back end, account and settings. False with error() when something failed.
  bool Prepare();
  // Starts the program and waits until its main window answers on the accessibility bus and the
  // account check at start has ended (or the update window is up).
  bool Launch();
  // Ends the program (SIGTERM, then SIGKILL).
  void Stop();
  // Kills the program at once (SIGKILL), as a crash or a killed session would.
  void Kill();
  // Waits up to ms for the program to end by itself; its wait status, or -1 when it still runs.
  int WaitForExit(int ms);

  // Runs the driver with the program's pid and the arguments; its standard output. False
  // (with error() holding the driver's output) when the driver failed.
  bool Drive(const std::vector<std::string>& args, std::string* output = nullptr,
             int timeoutMs = 180000);

  // Clicks a function button until its page shows the control `shown`: a click while the
  // start-up account check still runs only brings a notice, for a user too, who clicks again.
  bool OpenPage(const std::string& button, const std::string& shown);

  const std::string& error() const { return error_; }
  const std::string& outputFolder() const { return output_; }
  const ScratchFolder& scratch() const { return scratch_; }
  BackendServer& server() { return *server_; }
  pid_t pid() const { return pid_; }

 private:
  ScratchFolder scratch_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<BackendServer> server_;
  std::string output_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
