#pragma once
// The speech vendor's object storage as this program uses it: put a file, hand out a presigned
// download address, delete. Every request is signed with the storage account's secret key:
// HMAC-SHA256 over "METHOD\nbucket\nkey\ntime\nexpires", in hex, with the access key in hex beside
// it. The endpoint is the "StorageHost" service setting.
#include <cstdint>
#include <cstdio>
#include <string>

class CObjectStorageClient {
 public:
  // Result codes of PutObject and DeleteObject; the server's own codes pass through.
  static constexpr int kOk = 0;
  static constexpr int kRequestFailed = 1;  // nothing readable came back
  static constexpr int kFileReadFailed = 2;
  static constexpr int kBadReply = 3;
  static constexpr int kServiceExpired = 1001;  // the storage account has run out

  CObjectStorageClient(std::string accessKey, std::string secretKey, std::string endpoint);

  // Uploads the rest of the open file under bucket and key.
  int PutObject(const std::string& bucket, const std::string& key, FILE* file);
  // A download address of the object valid for the given seconds; empty when it cannot be made.
  std::string GeneratePresignedUrl(const std::string& bucket, const std::string& key,
                                   int validSeconds);
  int DeleteObject(const std::string& bucket, const std::string& key);

  // The name of a result code ("ServiceExpired", "SignatureMismatch", ...).
  static std::string ErrorName(int code);
  // A put or delete reply's result code: the server's "code" (an integer), kRequestFailed when
  // nothing was transferred, kBadReply for anything else.
  static int ReadReplyCode(bool transferred, const std::string& reply);
  // The signature of one request.
  static std::string Signature(const std::string& secretKey, const std::string& method,
                               const std::string& bucket, const std::string& key, int64_t time,
                               int expires);

 private:
  std::string Query(const std::string& method, const std::string& bucket, const std::string& key,
                    int expires) const;

  std::string accessKey_;
  std::string secretKey_;
  std::string endpoint_;
};
