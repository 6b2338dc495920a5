#pragma once
// The system's proxy setting as one record, and the helpers that read it.
#include <string>
#include <vector>

struct ProxyConfig {
  int type = 0;  // 0 none, 1 HTTP, 2 SOCKS
  std::string host;
  int port = 0;
};

// The configured proxy: of a named list ("scheme=host:port ..."), the first entry with a port
// whose scheme is socks (type 2) or http/https (type 1); with no proxy, the host and port of a
// proxy auto-configuration address (type 1); else an empty record.
ProxyConfig GetSystemProxyConfig();

// Cuts the text at every delimiter character: adjacent delimiters give an empty piece, a
// trailing delimiter gives no empty last piece, an empty text gives no pieces.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters);

// Prints the proxy setting to standard output; false when it cannot be read.
bool PrintProxySettings();
