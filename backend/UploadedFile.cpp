/*
 * Streams an upload to disk while computing its MD5 and size in the same pass. The order is
 * Create, then any number of appends, then Finish, after which the digest can be read. A failed
 * write is remembered, so later appends and Finish report failure too. The object deletes the file
 * at its end unless Take has handed the path over.
 */
#include "backend/UploadedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "backend/Digest.h"

namespace backend {

UploadedFile::UploadedFile(std::string name, std::string filename, std::string contentType)
    : name_(std::move(name)),
      filename_(std::move(filename)),
      contentType_(std::move(contentType)),
      md5Context_(EVP_MD_CTX_new()) {}

UploadedFile::~UploadedFile() {
  if (fd_ >= 0) close(fd_);
  if (!path_.empty()) unlink(path_.c_str());
  EVP_MD_CTX_free(md5Context_);
}

bool UploadedFile::Create(const std::string& folder) {
  if (!md5Context_ || !EVP_DigestInit_ex(md5Context_, EVP_md5(), nullptr)) return false;
  for (int attempt = 0; attempt < 4 && fd_ < 0; ++attempt) {
    const std::string path = folder + "/upload-" + RandomHex(8);
    // O_EXCL refuses an existing file, so a name clash leads to another random name, up to four
    // tries. path_ is set only on success, so the destructor cannot remove a file that was not
    // made here.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) path_ = path;
  }
  return fd_ >= 0;
}

bool UploadedFile::Append(const char* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  // Digest and size count the bytes before they are written; after a failed write they may run
  // ahead of the file, which is why failed_ is sticky.
  EVP_DigestUpdate(md5Context_, data, size);
  size_ += size;
  while (size) {
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool UploadedFile::AppendFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[64 * 1024];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || !Append(buffer, size_t(got))) break;
  }
  close(fd);
  // Zero means the end of the file was reached. A read error leaves -1 and a failed Append leaves
  // a positive count, and both give false.
  return got == 0;
}

bool UploadedFile::Finish() {
  // A repeated call returns the first verdict; without a successful Create there is no digest, so
  // it is false.
  if (fd_ < 0) return !failed_ && md5_.size() == 32;
  // close stands first so that it runs even after an earlier failure, and its own error counts as
  // a failed write.
  failed_ = close(fd_) != 0 || failed_;
  fd_ = -1;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_DigestFinal_ex(md5Context_, digest, &length)) failed_ = true;
  md5_ = HexText(std::string(reinterpret_cast<const char*>(digest), length));
  return !failed_;
}

std::string UploadedFile::Head(size_t limit) const {
  std::string bytes;
  int fd = path_.empty() ? -1 : open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  bytes.resize(limit);
  size_t done = 0;
  while (done < limit) {
    ssize_t n = read(fd, bytes.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  bytes.resize(done);
  return bytes;
}

std::string UploadedFile::Take() {
  std::string path;
  // Swapping empties path_, so the destructor finds nothing to unlink.
  path.swap(path_);
  return path;
}

}  // namespace backend
