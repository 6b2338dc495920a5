#pragma once
// The process-wide update object. Building it settles the machine id: the stored "uid" under
// the program's registry key, or a new one cut from the machine code and stored.
#include <string>

class CUpdate {
 public:
  CUpdate();
  // Leaves uid empty and touches no stored value (test programs' own instance).
  struct NoMachineId {};
  explicit CUpdate(NoMachineId);
  virtual ~CUpdate();
  CUpdate(const CUpdate&) = delete;
  CUpdate& operator=(const CUpdate&) = delete;

  // Reads "uid"; when it is missing or empty, takes characters 9 to 24 of the machine code
  // and stores them. A stored value of another length than 16 leaves uid empty for this run
  // and is not rewritten.
  void InitUid();

  std::wstring uid;  // 16 characters or empty; written before any thread exists
};

// Defined beside the program's entry point, so it is built before main() runs.
extern CUpdate g_update;

// The installed version: "Version" under the local machine's program key, empty when missing.
std::wstring GetInstalledVersion();
// The advertising id: the stored "AdId"; otherwise, when derive is set, the number after the
// first "_" (else "-") in the file name of the local machine's "InstallerName" (extension
// removed), stored as "AdId" when it is a number above 0. Empty when there is none.
std::wstring GetAdId(bool derive);
