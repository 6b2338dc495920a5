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
#include "platform/fd.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr size_t kCopyChunkBytes = 1 << 16;

using platform::Fd;

// Opens a regular file of at most limit bytes (never through a symbolic link); -1 otherwise,
// with errno ENOENT only when there is no such file.
int OpenRegularFile(const std::string& path, off_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The whole file, read to its end (at most limit bytes).
bool ReadWhole(const std::string& path, off_t limit, std::string& out) {
  Fd f(OpenRegularFile(path, limit));
  if (f.fd < 0) return false;
  out.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ReadSome(f.fd, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > static_cast<size_t>(limit)) return false;
  }
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using VerifyPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// A SHA-256 signature check under the public key (Base64 DER), ready for the signed bytes.
VerifyPtr StartSignatureCheck(const std::string& publicKeyBase64) {
  VerifyPtr none(nullptr, &EVP_MD_CTX_free);
  const std::string der = Base64DecodeString(publicKeyBase64);
  if (der.empty()) return none;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  KeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())), &EVP_PKEY_free);
  if (!key) return none;
  VerifyPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return none;
  return ctx;  // the context holds its own reference to the key
}

bool FinishSignatureCheck(EVP_MD_CTX* ctx, const std::string& signature) {
  return !signature.empty() &&
         EVP_DigestVerifyFinal(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                               signature.size()) == 1;
}

enum class CopyResult { Verified, Refused, Failed };

// Copies the installer into a private file of the work folder, executable by its owner only,
// feeding every byte written to the signature check on the way: the copy is what was checked,
// and memory stays small whatever the installer's size. The copy is kept only when verified.
CopyResult CopyVerified(int source, EVP_MD_CTX* check, const std::string& signature,
                        std::string& copyPath) {
  copyPath = text::ToPathBytes(g_tempFolder.empty() ? std::wstring(L"/tmp") : g_tempFolder) +
             "/setup-XXXXXX";
  Fd copy(::mkostemp(copyPath.data(), O_CLOEXEC));
  if (copy.fd < 0) return CopyResult::Failed;
  bool written = ::fchmod(copy.fd, 0700) == 0;
  std::vector<char> buffer(kCopyChunkBytes);
  while (written) {
    const ssize_t n = ReadSome(source, buffer.data(), buffer.size());
    if (n < 0) written = false;
    if (n <= 0) break;
    written = EVP_DigestVerifyUpdate(check, buffer.data(), static_cast<size_t>(n)) == 1 &&
              WriteAll(copy.fd, buffer.data(), static_cast<size_t>(n));
  }
  written = written && ::fsync(copy.fd) == 0;
  written = ::close(copy.Release()) == 0 && written;
  const CopyResult result = !written                                 ? CopyResult::Failed
                            : FinishSignatureCheck(check, signature) ? CopyResult::Verified
                                                                     : CopyResult::Refused;
  if (result != CopyResult::Verified) ::unlink(copyPath.c_str());
  return result;
}

// A refused installer goes at once with its signature: it must neither run nor take up room.
void RemoveRefused(const std::string& file) {
  ::unlink(file.c_str());
  ::unlink((file + ".sig").c_str());
}

}  // namespace

bool VerifyInstallerSignature(const std::string& bytes, const std::string& signature,
                              const std::string& publicKeyBase64) {
  VerifyPtr check = StartSignatureCheck(publicKeyBase64);
  return check && EVP_DigestVerifyUpdate(check.get(), bytes.data(), bytes.size()) == 1 &&
         FinishSignatureCheck(check.get(), signature);
}

bool StartVerifiedInstaller(const std::wstring& path) {
  return StartVerifiedInstaller(path, {}, nullptr);
}

bool StartVerifiedInstaller(const std::wstring& path, const std::vector<std::string>& arguments,
                            int* endHandle) {
  const std::string file = text::ToPathBytes(path);
  Fd source(OpenRegularFile(file, static_cast<off_t>(kMaxInstallerBytes)));
  if (source.fd < 0 && errno == ENOENT) {
    WriteLog(L"installer is missing");
    return false;
  }
  std::string signature;
  VerifyPtr check =
      StartSignatureCheck(text::ToUtf8(GetServiceSetting(L"Credentials", L"InstallerPublicKey")));
  std::string copy;
  const CopyResult copied =
      source.fd >= 0 && check &&
              ReadWhole(file + ".sig", static_cast<off_t>(kMaxSignatureBytes), signature)
          ? CopyVerified(source.fd, check.get(), signature, copy)
          : CopyResult::Refused;
  if (copied == CopyResult::Refused) {
    WriteLog(L"installer refused (unreadable, unsigned or a bad signature): removed, not started");
    RemoveRefused(file);
  }
  if (copied != CopyResult::Verified) return false;
  std::vector<std::string> argv{copy};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (!process::StartDetached(argv, nullptr, endHandle)) {
    ::unlink(copy.c_str());
    return false;
  }
  return true;
}
