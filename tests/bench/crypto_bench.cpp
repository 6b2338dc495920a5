// Throughput of the own SHA-256, HMAC-SHA256, MD5 and AES-128-ECB against OpenSSL on the same
// buffers. Google Benchmark prints bytes per second (MB/s) per case.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <string>

#include "common/Aes.h"
#include "common/HmacSha256.h"
#include "common/Md5.h"
#include "common/Sha256.h"

namespace {

// One static buffer serves all cases: a call with another size rewrites it, so a reference keeps
// its content only until then. A byte depends on its index alone (7, 138, 13 and so on, modulo
// 256), so both sides of a comparison get the same data for a size.
const std::string& Buffer(size_t size) {
  static std::string data;
  if (data.size() != size) {
    data.resize(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + 7);
  }
  return data;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// Sixteen characters, the key length of AES-128; the HMAC cases use the same key.
const std::string kKey = "0123456789abcdef";

// Bytes are the iterations times the buffer size, so it must run after the loop, when the count is
// complete.
void Finish(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OwnSha256(benchmark::State& state) {
  const std::string& data = Buffer(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Sha256(data));
  Finish(state);
}

void OpenSslSha256(benchmark::State& state) {
  const std::string& data = Buffer(state.range(0));
  unsigned char digest[32];
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  Finish(state);
}

void OwnHmacSha256(benchmark::State& state) {
  const std::string& data = Buffer(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(HmacSha256(kKey, data));
  Finish(state);
}

void OpenSslHmacSha256(benchmark::State& state) {
  const std::string& data = Buffer(state.range(0));
  unsigned char digest[32];
  unsigned int length;
  for (auto _ : state) {
    HMAC(EVP_sha256(), kKey.data(), int(kKey.size()), Bytes(data), data.size(), digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  Finish(state);
}

void OwnMd5(benchmark::State& state) {
  const std::string& data = Buffer(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Md5Hex(data));
  Finish(state);
}

void OpenSslMd5(benchmark::State& state) {
  const std::string& data = Buffer(state.range(0));
  unsigned char digest[16];
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  Finish(state);
}

void OwnAesEcb(benchmark::State& state) {
  const std::string& data = Buffer(state.range(0));
  for (auto _ : state) {
    // The function hands back a buffer of its own, which is freed in each pass. The allocation is
    // thus part of the time measured, while the OpenSSL side writes into one string made
    // beforehand.
    uint8_t* out = nullptr;
    size_t length = 0;
    AesEncryptEcbPkcs7(Bytes(data), data.size(), &out, &length, Bytes(kKey));
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  Finish(state);
}

void OpenSslAesEcb(benchmark::State& state) {
  const std::string& data = Buffer(state.range(0));
  // Padding adds 1 to 16 bytes, and a full block when the size is already a multiple of 16, as in
  // all cases here: 64 bytes become 80.
  std::string out(data.size() + 16, '\0');
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, Bytes(kKey), nullptr);
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    EVP_EncryptUpdate(ctx, o, &n1, Bytes(data), int(data.size()));
    // The last call writes the padding block behind the n1 bytes already there. OpenSSL pads by
    // PKCS#7 unless told otherwise, so both sides encrypt the same amount.
    EVP_EncryptFinal_ex(ctx, o + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

}  // namespace

// The argument is the buffer size that the cases read through state.range(0): 64 bytes shows the
// cost per call, 1 MiB the plain throughput.
#define CRYPTO_BENCH(fn) BENCHMARK(fn)->Arg(64)->Arg(4096)->Arg(1 << 20)
CRYPTO_BENCH(OwnSha256);
CRYPTO_BENCH(OpenSslSha256);
CRYPTO_BENCH(OwnHmacSha256);
CRYPTO_BENCH(OpenSslHmacSha256);
CRYPTO_BENCH(OwnMd5);
CRYPTO_BENCH(OpenSslMd5);
CRYPTO_BENCH(OwnAesEcb);
CRYPTO_BENCH(OpenSslAesEcb);
