#pragma once
// Writes the program's service.ini: every service address at one base URL of this server, the
// credentials from the secrets folder and its CA as the extra trusted certificate.
#include <string>

#include "backend/Secrets.h"

namespace backend {

bool WriteServiceIni(const std::string& path, const std::string& baseUrl, const Secrets& secrets,
                     std::string& error);

// Writes a file mode 0600 through a temporary file renamed over it.
bool WritePrivateFileAtomic(const std::string& path, const std::string& content,
                            std::string& error);

}  // namespace backend
