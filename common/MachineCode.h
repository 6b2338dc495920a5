#pragma once
// The machine code that installations are told apart by: the MD5 of the processor
// identification text followed by the first disk serial, as 32 upper-case hex digits.
#include <cstdint>
#include <string>

std::wstring GetMachineCode();

// "%08X%08X%08X%08X" of EAX, EBX, ECX, EDX for identification leaf 0; empty without one.
std::string GetCpuIdString();

// The serial of the first hardware disk that reports one through the kernel; failing that,
// the identify sector's serial of the first drive that answers (firstOnly) or of every drive.
std::string GetDiskSerial(bool firstOnly);

// Characters of identify words first..last, each word's high byte first, up to the first NUL,
// with trailing blanks removed (never the first character).
std::string IdentifySerialToString(const uint32_t* words, int first, int last);

// "%02X" six times for the first network adapter on the PCI bus; empty when there is none.
std::string GetPciMacAddress();
