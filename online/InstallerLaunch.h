#pragma once
// Downloaded installers run only after an RSA-SHA256 check of their detached signature (the file
// with ".sig" appended) against the "InstallerPublicKey" setting (Base64 of a DER public key).
// The installer is copied into a private file of the work folder ("setup-XXXXXX") as it is
// checked, a piece at a time, and that copy is started, detached (it outlives the program), from
// an argument list. A refused installer is removed with its signature at once; the copies of
// started installers go at the next start (SweepEarlierRunLeftovers).
#include <cstdint>
#include <string>
#include <vector>

// The largest installer and signature that are checked (and downloaded): larger ones are refused.
constexpr uint64_t kMaxInstallerBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxSignatureBytes = 4096;

// Whether signature is a valid signature of bytes under the public key (Base64 DER).
bool VerifyInstallerSignature(const std::string& bytes, const std::string& signature,
                              const std::string& publicKeyBase64);
// Checks the installer at path against path + ".sig" and starts the checked bytes. False when
// the installer is missing, refused (not a regular file, over 1 GiB, no or a bad signature:
// both files are then removed) or the copy or the start fails.
bool StartVerifiedInstaller(const std::wstring& path);
// The same with the installer's arguments; *endHandle (when given) receives the handle of
// process::WaitForDetachedEnd for the started installer.
bool StartVerifiedInstaller(const std::wstring& path, const std::vector<std::string>& arguments,
                            int* endHandle);
