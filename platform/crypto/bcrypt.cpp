/*
 * Serves one-shot SHA-1, SHA-256 and MD5 hashing through the BCrypt calls, with OpenSSL doing the
 * work. Opening a provider picks the digest and allocates the object behind the handle; the other
 * calls check its marker first, and closing frees it. The length BCryptGetProperty reports is the
 * exact output size BCryptHash demands.
 */
#include "platform/crypto/bcrypt.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/crypto/libcrypto.h"

namespace {

using qmv::platform::crypto::LibCrypto;

// The library's digests; null when it cannot be loaded (no algorithm is then found).
const LibCrypto* Crypto() { return qmv::platform::crypto::Library(); }

// A provider handle points at one of these; the digest itself is OpenSSL's.
struct Provider {
  unsigned magic;
  // Set only from a loaded library, which is why later calls use Crypto() without a null check.
  const EVP_MD* (*digest)();
};
constexpr unsigned kMagic = 0x42435259;  // "BCRY"

// Returns a pointer to the library's function for the digest. Names are compared exactly, case
// included.
const EVP_MD* (*DigestFor(LPCWSTR id))() {
  const LibCrypto* crypto = id ? Crypto() : nullptr;
  if (!crypto) return nullptr;
  if (wcscmp(id, BCRYPT_SHA1_ALGORITHM) == 0) return crypto->sha1;
  if (wcscmp(id, BCRYPT_SHA256_ALGORITHM) == 0) return crypto->sha256;
  if (wcscmp(id, BCRYPT_MD5_ALGORITHM) == 0) return crypto->md5;
  return nullptr;
}

Provider* FromHandle(BCRYPT_ALG_HANDLE handle) {
  auto* provider = static_cast<Provider*>(handle);
  return provider && provider->magic == kMagic ? provider : nullptr;
}

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR, ULONG flags) {
  if (!algorithm || flags != 0) return STATUS_INVALID_PARAMETER;
  *algorithm = nullptr;
  const auto digest = DigestFor(algorithmId);
  // A null name, an unknown name and a library that cannot be loaded all end here.
  if (!digest) return STATUS_NOT_FOUND;
  auto* provider = new (std::nothrow) Provider{kMagic, digest};
  if (!provider) return STATUS_INVALID_PARAMETER;
  *algorithm = provider;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG) {
  Provider* provider = FromHandle(algorithm);
  if (!provider) return STATUS_INVALID_HANDLE;
  provider->magic = 0;
  delete provider;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptGetProperty(BCRYPT_ALG_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputSize, ULONG* result,
                           ULONG) {
  Provider* provider = FromHandle(object);
  if (!provider) return STATUS_INVALID_HANDLE;
  if (!property || !result || wcscmp(property, BCRYPT_HASH_LENGTH) != 0) return STATUS_INVALID_PARAMETER;
  *result = sizeof(DWORD);
  // A null output is a size query: the needed size, already in *result, is the whole answer.
  if (!output) return STATUS_SUCCESS;
  if (outputSize < sizeof(DWORD)) return STATUS_INVALID_PARAMETER;
  // This is the digest's length in bytes, 32 for SHA-256, and not the size of the property.
  const DWORD length = static_cast<DWORD>(Crypto()->mdSize(provider->digest()));
  std::memcpy(output, &length, sizeof(length));
  return STATUS_SUCCESS;
}

NTSTATUS BCryptHash(BCRYPT_ALG_HANDLE algorithm, PUCHAR secret, ULONG secretSize, PUCHAR input, ULONG inputSize,
                    PUCHAR output, ULONG outputSize) {
  Provider* provider = FromHandle(algorithm);
  if (!provider) return STATUS_INVALID_HANDLE;
  // Keyed hashing is not offered, so any secret is refused. Null input is fine only when its size
  // is zero.
  if (secret || secretSize || (!input && inputSize) || !output) return STATUS_INVALID_PARAMETER;
  const EVP_MD* digest = provider->digest();
  // The size must match exactly: SHA-256 takes 32 bytes, and a 64-byte buffer is refused too.
  if (outputSize != static_cast<ULONG>(Crypto()->mdSize(digest))) return STATUS_INVALID_PARAMETER;
  // Stands in for a null input so the digest gets a real pointer; with a size of zero nothing is
  // read from it.
  static const UCHAR kEmpty = 0;
  unsigned int written = 0;
  if (!Crypto()->digest(input ? input : &kEmpty, inputSize, output, &written, digest, nullptr) || written != outputSize)
    return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}
