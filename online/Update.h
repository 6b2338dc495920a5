#pragma once
// The process-wide update object. Building it settles the machine id: the stored "uid" under
// the program's registry key, or a new one cut from the machine code and stored.
#include <atomic>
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
  std::atomic<int> onlineConvert{1};
};

// Defined beside the program's entry point, so it is built before main() runs.
extern CUpdate g_update;
