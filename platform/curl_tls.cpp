#include "platform/curl_tls.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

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
