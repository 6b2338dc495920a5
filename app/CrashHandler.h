#pragma once
// The process-wide error policy: failed allocations throw std::bad_alloc, and whatever nothing
// catches (a fatal signal on any thread, an exception leaving a thread) writes the crash dump
// "Error.tmp" in the data folder and shows the crash message from a fresh process.
//
// The dump (mode 0600, replaced by each crash) is text: the signal or exception, the faulting
// address, the thread, a backtrace and the process's memory map. It holds no memory contents.
#include <cstdint>
#include <exception>
#include <string>

// The exception a translated fault is reported as where code catches faults by type.
class CSEHException : public std::exception {
 public:
  CSEHException(uint32_t code, uintptr_t address) : code_(code), address_(address) {}
  uint32_t GetCode() const { return code_; }
  uintptr_t GetAddress() const { return address_; }
  const char* what() const noexcept override { return "fault"; }

 private:
  uint32_t code_;
  uintptr_t address_;
};

// Installs the signal handlers (on an alternate stack), the terminate handler and the new
// handler. Call first thing in main.
void InstallErrorPolicy();
// Points the dump at the data folder (call once the folder exists). Before that a crash writes
// no dump but still shows the message.
void SetCrashDumpFolder(const std::wstring& folder);
// Gives the calling thread its own alternate signal stack (the main thread has one).
void InstallThreadCrashStack();

// The crash message process: argv {program, "/crash-message", code, where}: the code in hex,
// and where the faulting address in hex, or "sent:" and the process id of the process that sent
// the signal (a signal sent by a process has no faulting address).
constexpr const char* kCrashMessageSwitch = "/crash-message";
// The box's text for a code and address: "程序发生异常崩溃( code:%x address:%x )".
std::wstring CrashMessageText(uint64_t code, uint64_t address);
// The box's text for the message process's two arguments; a sent signal names its sender and
// shows no address.
std::wstring CrashMessageTextFromArguments(const char* code, const char* where);
// The program the crash message runs in (this program by default; tests give another).
void SetCrashMessageProgram(const std::string& path);
