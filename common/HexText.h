#pragma once
// Bytes as lower-case hexadecimal text, two digits a byte (digests, access keys).
#include <string>
#include <string_view>

std::string HexText(std::string_view bytes);
