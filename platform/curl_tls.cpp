/*
 * Prepares a libcurl handle before its transfer and judges the reply afterwards, keeping no state
 * between calls. The trust settings go onto the handle at once, but the extra certificates are
 * read only when libcurl sets up a TLS context and calls back.
 */
#include "platform/curl_tls.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>

namespace {

CURLcode AddExtraCertificates(CURL*, void* sslContext, void* pathPtr) {
  const auto* path = static_cast<const std::string*>(pathPtr);
  BIO* bio = BIO_new_file(path->c_str(), "r");
  if (!bio) {
    ERR_clear_error();
    return CURLE_OK;  // the system's store still applies
  }
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a duplicate is harmless
    X509_free(cert);
  }
  // The read that ends the loop leaves an error in OpenSSL's queue for this thread, where a later
  // TLS call could take it for its own.
  ERR_clear_error();
  BIO_free(bio);
  return CURLE_OK;
}

}  // namespace

void CurlApplyTrust(void* curlHandle, const std::string* pemPath) {
  CURL* h = static_cast<CURL*>(curlHandle);
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (pemPath && !pemPath->empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCertificates);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, pemPath);
  }
}

void CurlRestrictProtocols(void* curlHandle, const std::string& url) {
  CURL* h = static_cast<CURL*>(curlHandle);
  if (!h) return;
  static const char kHttps[] = "https:";
  bool secure = url.size() >= sizeof kHttps - 1;
  for (size_t i = 0; secure && i < sizeof kHttps - 1; ++i)
    secure = std::tolower(static_cast<unsigned char>(url[i])) == kHttps[i];
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
}

bool CurlEndedOnRedirect(void* curlHandle) {
  long status = 0;
  return curlHandle &&
         curl_easy_getinfo(static_cast<CURL*>(curlHandle), CURLINFO_RESPONSE_CODE, &status) ==
             CURLE_OK &&
         status / 100 == 3;
}
