#pragma once
// Installer downloads of the stand-in hosts: the bytes, optionally throttled, and their detached
// RSA-SHA256 signatures made with the installer-signing private key.
#include <atomic>
#include <string>

#include "backend/Routes.h"

namespace backend {

// RSA-SHA256 signature of bytes with the PEM private key file; empty on failure.
std::string SignBytes(const std::string& bytes, const std::string& privateKeyPath);

// Sends bytes as a download. With pauseMs > 0 they go in 8 KiB blocks with that pause after each
// (for a client's progress, stall and cancel paths), and the transfer ends once closing is set.
void SendDownload(httplib::Response& response, const std::string& bytes, int pauseMs,
                  const std::atomic<bool>& closing);

// Sends the signature of bytes (of other bytes when tampered, for the client's refusal); 500 when
// signing fails.
void SendSignature(httplib::Response& response, const std::string& bytes, bool tampered,
                   const std::string& privateKeyPath);

}  // namespace backend
