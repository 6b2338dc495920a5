#pragma once
// A file part of a multipart upload, written to a private file while it is read, so an upload
// never sits in memory. The file is removed with the object unless a handler took it.
#include <openssl/evp.h>

#include <cstdint>
#include <string>

namespace backend {

class UploadedFile {
 public:
  UploadedFile(std::string name, std::string filename, std::string contentType);
  ~UploadedFile();
  UploadedFile(const UploadedFile&) = delete;
  UploadedFile& operator=(const UploadedFile&) = delete;

  // Makes the file "upload-<random>" in the folder (mode 0600).
  bool Create(const std::string& folder);
  bool Append(const char* data, size_t size);
  // Appends the whole content of the file at the path, a piece at a time.
  bool AppendFile(const std::string& path);
  // Ends the writing; false when a write failed.
  bool Finish();

  const std::string& name() const { return name_; }
  const std::string& filename() const { return filename_; }
  const std::string& contentType() const { return contentType_; }
  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }
  const std::string& md5() const { return md5_; }  // after Finish
  // Up to limit bytes of the content read back (for the request log).
  std::string Head(size_t limit) const;

  // The caller now owns the file (renamed or removed by it); it is no longer removed here.
  std::string Take();

 private:
  std::string name_, filename_, contentType_;
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  bool failed_ = false;
  EVP_MD_CTX* md5Context_ = nullptr;
  std::string md5_;
};

}  // namespace backend
