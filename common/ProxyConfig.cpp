/*
 * Turns the platform's proxy answer into one ProxyConfig, or prints it. Access type 3 selects the
 * proxy list; only otherwise is the auto-configuration address used, and then just for the host
 * and port written in it. Both paths cut their text with SplitString.
 */
#include "common/ProxyConfig.h"

#include <cstdio>
#include <exception>

#include "platform/inet.h"

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t at = text.find_first_of(delimiters, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return pieces;
}

ProxyConfig GetSystemProxyConfig() {
  const InternetProxyInfo info = InternetQueryProxy();
  ProxyConfig config;
  try {
    if (info.accessType == 3) {
      for (const std::string& entry : SplitString(info.proxyList, " ")) {
        const size_t eq = entry.find('=');
        const std::string scheme = eq == std::string::npos ? "http" : entry.substr(0, eq);
        const std::string address = eq == std::string::npos ? entry : entry.substr(eq + 1);
        // The last colon marks the port: "http=h:8080" gives host "h" and port 8080.
        const size_t colon = address.rfind(':');
        if (colon == std::string::npos) continue;
        config.host = address.substr(0, colon);
        config.port = std::stoi(address.substr(colon + 1));
        if (scheme == "socks") {
          config.type = 2;
          break;
        }
        if (scheme == "http" || scheme == "https") {
          config.type = 1;
          break;
        }
      }
    } else if (!info.autoConfigUrl.empty()) {
      const std::vector<std::string> pieces = SplitString(info.autoConfigUrl, "/");
      if (pieces.size() > 3) {
        const std::vector<std::string> hostPort = SplitString(pieces[2], ":");
        if (hostPort.size() >= 2) {
          config.host = hostPort[0];
          config.port = std::stoi(hostPort[1]);
          config.type = 1;
        }
      }
    }
  } catch (const std::exception& e) {
    std::printf("GetSystemProxyConfig: error: %s\n", e.what());
    // std::stoi throws on a port without leading digits or beyond int. The host may be set by
    // then, so a fresh record is returned.
    return ProxyConfig{};
  }
  return config;
}

bool PrintProxySettings() {
  const InternetProxyInfo info = InternetQueryProxy();
  if (!info.autoConfigUrl.empty()) {
    std::printf("%s\n", info.autoConfigUrl.c_str());
    std::printf("PROXY_TYPE_AUTO_PROXY_URL\n");
  }
  std::printf(info.accessType == 3 ? "Proxy ENABLED!\n" : "Proxy DISABLED!\n");
  std::printf("Current proxy:%s\n", info.proxyList.c_str());
  return true;
}
