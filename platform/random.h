#pragma once
// Bytes from the system's cryptographic random source.
#include <cstddef>

// Fills the buffer completely; false when the source is unavailable.
bool FillRandomBytes(void* buffer, size_t size);
