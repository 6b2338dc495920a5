#pragma once
// Certificate trust for libcurl handles: verification always on, against the system's store
// plus the certificates of an extra PEM file (such as a local test CA).
#include <string>

// Switches peer and host-name verification on. When pemPath is non-null and non-empty, the
// certificates in that file are trusted beside the system's; the string must outlive the
// transfer. A null handle is ignored.
void CurlApplyTrust(void* curlHandle, const std::string* pemPath);
