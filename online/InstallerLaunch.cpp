#include "online/InstallerLaunch.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/AppEnv.h"
#include "common/Base64.h"
#include "common/Log.h"
#include "common/ServiceSettings.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr off_t kMaxInstallerBytes = off_t(1) << 30;
constexpr off_t kMaxSignatureBytes = 4096;

bool ReadWhole(const std::string& path, off_t limit, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

// A private copy in the work folder, executable by its owner only.
bool WritePrivateCopy(const std::string& bytes, std::string& path) {
  path =
      text::ToUtf8(g_tempFolder.empty() ? std::wstring(L"/tmp") : g_tempFolder) + "/setup-XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0700) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

bool VerifyInstallerSignature(const std::string& bytes, const std::string& signature,
                              const std::string& publicKeyBase64) {
  const std::string der = Base64DecodeString(publicKeyBase64);
  if (der.empty() || signature.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())), &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size()) == 1;
}

bool StartVerifiedInstaller(const std::wstring& path) {
  return StartVerifiedInstaller(path, {}, nullptr);
}

bool StartVerifiedInstaller(const std::wstring& path, const std::vector<std::string>& arguments,
                            int* endHandle) {
  const std::string file = text::ToUtf8(path);
  std::string bytes, signature;
  if (!ReadWhole(file, kMaxInstallerBytes, bytes) ||
      !ReadWhole(file + ".sig", kMaxSignatureBytes, signature)) {
    WriteLog(L"installer or its signature is missing");
    return false;
  }
  const std::string publicKey =
      text::ToUtf8(GetServiceSetting(L"Credentials", L"InstallerPublicKey"));
  if (!VerifyInstallerSignature(bytes, signature, publicKey)) {
    WriteLog(L"installer signature check failed: not started");
    return false;
  }
  std::string copy;
  if (!WritePrivateCopy(bytes, copy)) return false;
  std::vector<std::string> argv{copy};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (!process::StartDetached(argv, nullptr, endHandle)) {
    ::unlink(copy.c_str());
    return false;
  }
  return true;
}
