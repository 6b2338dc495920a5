#pragma once
// Certificate trust and allowed protocols for libcurl handles: verification always on, against
// the system's store plus the certificates of an extra PEM file (such as a local test CA); only
// http and https, and a request that starts on https never follows a redirect to http.
#include <string>

// Switches peer and host-name verification on. When pemPath is non-null and non-empty, the
// certificates in that file are trusted beside the system's; the string must outlive the
// transfer. A null handle is ignored.
void CurlApplyTrust(void* curlHandle, const std::string* pemPath);

// Allows only http and https for the URL and its redirects; when the URL is https, redirects
// may only lead to https. A null handle is ignored.
void CurlRestrictProtocols(void* curlHandle, const std::string& url);

// Whether the finished transfer's last reply is a redirect (3xx): one the request does not
// follow, or whose target was refused. Such a reply is no answer: every road fails on it.
bool CurlEndedOnRedirect(void* curlHandle);
