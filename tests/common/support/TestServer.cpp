/*
 * Builds what a test needs to talk to a real server inside its own process: a scratch folder, a
 * short-lived certificate chain and an httplib server on a background thread. For HTTPS, the
 * certificates are written to the folder first, and their paths then go to the TestServer
 * constructor. Start must come before Url, because the port is known only once the socket is
 * bound. Set-up failures that are detected throw std::runtime_error.
 */
#include "common/support/TestServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace common_test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("common-test-" + std::to_string(rd()));
    std::error_code ec;
    // Returns false when the folder already exists, so a folder that belongs to someone else is
    // never adopted; another random number is tried instead.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  fs::remove_all(path_, ec);
}

namespace {

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context gives the extension code both certificates, from which it works out values such as
  // "hash" and "keyid".
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* MakeCertificate(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* commonName,
                      long serial, bool ca) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself, which together with its own key as signer
  // makes it self-signed.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* issuerOrSelf = issuer ? issuer : cert;
  AddExtension(cert, issuerOrSelf, NID_subject_key_identifier, "hash");
  if (ca) {
    AddExtension(cert, issuerOrSelf, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, issuerOrSelf, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // "keyid" copies the issuer's subject key identifier, so the CA certificate must have been
    // built with one before it signs others.
    AddExtension(cert, issuerOrSelf, NID_authority_key_identifier, "keyid");
    AddExtension(cert, issuerOrSelf, NID_basic_constraints, "CA:FALSE");
    AddExtension(cert, issuerOrSelf, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, issuerOrSelf, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert, signer, EVP_sha256());
  return cert;
}

void WritePem(const fs::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  if (cert) PEM_write_X509(f, cert);
  // With no cipher and no passphrase the key is written unencrypted, so the server can load it
  // without a prompt.
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

TestCertificates MakeTestCertificates(const fs::path& dir) {
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  EVP_PKEY* serverKey = EVP_EC_gen("P-256");
  // The CA must exist before the server certificate, which takes its issuer name and key
  // identifier from it.
  X509* ca = MakeCertificate(caKey, caKey, nullptr, "Test CA", 1, true);
  X509* server = MakeCertificate(serverKey, caKey, ca, "127.0.0.1", 2, false);
  TestCertificates out{(dir / "ca.pem").string(), (dir / "server.pem").string(),
                       (dir / "server.key").string()};
  WritePem(out.caPath, ca, nullptr);
  WritePem(out.certPath, server, nullptr);
  WritePem(out.keyPath, nullptr, serverKey);
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(serverKey);
  EVP_PKEY_free(caKey);
  return out;
}

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()) {}

TestServer::TestServer(const std::string& certPath, const std::string& keyPath)
    : server_(std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str())), tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("TLS server set-up failed");
}

TestServer::~TestServer() {
  // Stopping comes before joining, since the thread ends only when listening does. If Start never
  // launched the thread, there is nothing to join.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TestServer::Start() {
  // Binding on the calling thread fixes port_ before the listener thread starts.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 5 ms for at most 30 seconds, so a server that fails to run gives an error and not
  // a hang.
  while (!server_->is_running() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!server_->is_running()) throw std::runtime_error("the loopback server did not start");
}

// The path is appended unchanged, so it must bring its own leading slash.
std::string TestServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace common_test
