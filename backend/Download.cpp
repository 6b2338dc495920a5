/*
 * Serves download bytes and signs them with a private key read from disk on each call.
 * SendDownload either hands httplib the whole body at once or registers a provider that httplib
 * calls for block after block once the handler has returned. SendSignature goes through SignBytes,
 * whose empty result stands for any failure and becomes a 500.
 */
#include "backend/Download.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace backend {

namespace {

constexpr size_t kThrottleBlock = 8192;

}  // namespace

std::string SignBytes(const std::string& bytes, const std::string& privateKeyPath) {
  FILE* file = std::fopen(privateKeyPath.c_str(), "r");
  if (!file) return {};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(file, nullptr, nullptr, nullptr), &EVP_PKEY_free);
  std::fclose(file);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  size_t length = 0;
  // The first EVP_DigestSign has no output buffer and only reports the largest size the signature
  // can take; the second writes it and sets the real length.
  if (!key || !ctx ||
      EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    return {};
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    return {};
  signature.resize(length);
  return signature;
}

void SendDownload(httplib::Response& response, const std::string& bytes, int pauseMs,
                  const std::atomic<bool>& closing) {
  if (pauseMs <= 0) {
    response.set_content(bytes, "application/octet-stream");
    return;
  }
  // The provider runs after this function returns, so it shares ownership of a copy of the bytes;
  // closing is held by reference and must outlive the transfer.
  auto body = std::make_shared<std::string>(bytes);
  response.set_content_provider(
      body->size(), "application/octet-stream",
      [&closing, body, pauseMs](size_t offset, size_t length, httplib::DataSink& sink) {
        if (closing) return false;
        // With pauseMs at 100, at most ten blocks go out a second, about 80 KiB/s.
        const size_t n = std::min(length, kThrottleBlock);
        if (!sink.write(body->data() + offset, n)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        return !closing;
      });
}

void SendSignature(httplib::Response& response, const std::string& bytes, bool tampered,
                   const std::string& privateKeyPath) {
  const std::string signature = SignBytes(tampered ? bytes + "tampered" : bytes, privateKeyPath);
  if (signature.empty()) {
    response.status = 500;
    return;
  }
  response.set_content(signature, "application/octet-stream");
}

}  // namespace backend
