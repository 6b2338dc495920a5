#pragma once
#include <string>

// A new random GUID as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper-case hexadecimal, no
// braces); empty when no random bytes can be had.
std::string NewGuidString();
